import { useEffect, useRef, type RefObject } from 'react';
import type { ChatThread } from '../../model/workspace';

/** Keeps the conversation scrolled to its end as messages and the typing indicator arrive. */
export function useFollowConversation(
  thread: ChatThread | null,
  busy: boolean,
): RefObject<HTMLDivElement | null> {
  const box = useRef<HTMLDivElement>(null);
  const messageCount = thread?.messages.length ?? 0;
  useEffect(() => {
    const element = box.current;
    if (element && typeof element.scrollTo === 'function') element.scrollTo({ top: element.scrollHeight });
  }, [messageCount, busy, thread?.id]);
  return box;
}
