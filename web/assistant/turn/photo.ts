// Reading a photo sent into the chat: the photo service's own answer, the
// evidence envelope stored with the user's message, and whether the caption
// asks for more than that answer gives, so that a chat turn must follow.

import type { ChatMessage } from '../../model/workspace';
import { photoHistory } from '../context';
import { codePointLength, headCodePoints, isRecordValue } from '../text';
import { photoReplySuffices } from './photoSuffices';
import type { AssistantPhotoReading, AssistantTurnServices } from './types';

export const MAX_CAPTION_LENGTH = 1_000;
const DESCRIPTION_LIMIT = 2_400;
const VISIBLE_TEXT_LIMIT = 4_800;
const LAYOUT_LIMIT = 1_800;
const VISIBLE_TEXT_POINTS = 4_000;
const ELLIPSIS = '…';

const encodedLength = (value: string) => JSON.stringify(value).length;

/**
 * The value when its JSON form fits the limit; else the longest prefix of whole
 * code points whose JSON form with "…" appended fits, with the "…".
 */
export function fitEncoded(value: string, limit: number): string {
  if (encodedLength(value) <= limit) return value;
  const points = [...value];
  let low = 0;
  let high = points.length;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (encodedLength(points.slice(0, middle).join('') + ELLIPSIS) <= limit) low = middle;
    else high = middle - 1;
  }
  return points.slice(0, low).join('') + ELLIPSIS;
}

/** One line of JSON: the description, the visible text and (when there is one) the layout, each fitted. */
export function photoEvidenceEnvelope(description: string, visibleText: string, layout: string): string {
  let visible = visibleText.trim();
  if (codePointLength(visible) > VISIBLE_TEXT_POINTS)
    visible = headCodePoints(visible, VISIBLE_TEXT_POINTS) + ELLIPSIS;
  const envelope: Record<string, string> = {
    visualDescription: fitEncoded(description, DESCRIPTION_LIMIT),
    visibleText: fitEncoded(visible, VISIBLE_TEXT_LIMIT),
  };
  if (layout !== '') envelope.layout = fitEncoded(layout, LAYOUT_LIMIT);
  return JSON.stringify(envelope);
}

const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

export async function readAssistantPhoto(
  services: AssistantTurnServices,
  file: Blob,
  caption: string,
  history: readonly ChatMessage[],
  locale: string,
  signal?: AbortSignal,
): Promise<AssistantPhotoReading> {
  const text = textOf(caption);
  if (text.length > MAX_CAPTION_LENGTH) throw services.fail('invalid');
  const answer = await services.readPhoto(file, locale, signal, {
    caption: text,
    history: photoHistory(Array.isArray(history) ? history : []),
  });
  const chat = isRecordValue(answer.photoChat) ? answer.photoChat : {};
  if (
    typeof chat.reply !== 'string' ||
    chat.reply.trim() === '' ||
    typeof chat.evidence !== 'string' ||
    chat.evidence.trim() === '' ||
    typeof chat.needsAssistant !== 'boolean'
  ) {
    throw services.fail('format');
  }
  return {
    reply: chat.reply.trim(),
    evidence: photoEvidenceEnvelope(chat.evidence, textOf(answer.fullText), textOf(answer.layout)),
    needsAssistant: text.trim() !== '' && !photoReplySuffices(text, chat),
  };
}
