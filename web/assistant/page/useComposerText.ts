import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';

/** The message being written. */
export interface ComposerText {
  text: string;
  setText: Dispatch<SetStateAction<string>>;
  /** the text as it is now, for an operation that began with another */
  current(): string;
}

/** The message field's text, readable as it is now from operations still running. */
export function useComposerText(): ComposerText {
  const [text, setText] = useState('');
  const latest = useRef(text);
  useEffect(() => {
    latest.current = text;
  }, [text]);
  const current = useCallback(() => latest.current, []);
  return { text, setText, current };
}
