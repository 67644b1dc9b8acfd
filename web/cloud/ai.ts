// Every AI request of the program leaves here, through the backend's proxy
// functions, behind the consent gate: refused while the account's AI consent
// is off, carrying the consent header while it is on, aborted the moment it is
// withdrawn, and checked again after every wait so that a withdrawal or a
// sign-out discards an answer that already arrived. The one exception is the
// balance check of a DeepSeek key the user entered, which goes to that service
// directly and never to the backend.

import { categoryModel } from '../model/categories';
import { isRecord } from '../model/util';
import type { Task } from '../model/task';
import type { AiDependencies, AssistantModules, SystemMessage } from './aiDependencies';
import { adaptExtractedTasks, hasOverlongNote, parseModelJson, sanitizeAiTasks } from './aiTasks';
import { AI_CONSENT_HEADER, ownerOf } from './config';
import { ensure, userId, type CloudCore } from './core';
import { cloudError } from './errors';
import { request } from './request';

export const MAX_EXTRACT_TEXT = 12_000;
export const MAX_PHOTO_BYTES = 8_388_608;
export const MAX_PHOTO_REQUEST = 1_000;
export const MAX_RECORDING_BYTES = 3_145_728;
export const PHOTO_TYPES: ReadonlySet<string> = new Set(['image/jpeg', 'image/png', 'image/webp']);
const CHAT_TIMEOUT_MS = 70_000;
const MEDIA_TIMEOUT_MS = 65_000;
const BALANCE_TIMEOUT_MS = 15_000;
export const DEEPSEEK_BALANCE_URL = 'https://api.deepseek.com/user/balance';

export const PHOTO_USER_TEXT =
  'Extract every independently actionable task from the attached photo and return the faithful source transcription in the same JSON object.';

const CONSENT = { [AI_CONSENT_HEADER]: '1' };

/** Fails with `auth` unless the signed-in user owns the workspace, with `consent` unless they agreed. */
export function requireAI(core: CloudCore): void {
  const user = core.state.user;
  const document = core.store.getSnapshot().data;
  if (!user || document.owner !== ownerOf(user.id)) throw cloudError('auth');
  const account = document.accounts[document.owner];
  if (account?.aiConsent !== true) throw cloudError('consent');
}

/** The assistant's modules the composer handed in; a client made without them cannot reach the AI. */
export function assistantModules(core: CloudCore): AssistantModules {
  if (!core.assistant) throw new Error('The cloud client was made without the assistant modules');
  return core.assistant;
}

async function defaultDependencies(core: CloudCore): Promise<AiDependencies> {
  // The prompts are long texts: they load with the first extraction, not at boot.
  const prompts = await assistantModules(core).prompts();
  return {
    buildExtractionPrompt: (locale, categories, moment, mode, parents, rules, text) =>
      prompts.buildExtractionPrompt(locale, categories, moment, mode, parents, rules, text),
    splitSystemPrompt: (prompt) => prompts.splitSystemPrompt(prompt),
    photoModeRules: prompts.photoModeRules,
    // The class-timetable evidence check is the assistant's; until it is handed in the content passes as it is.
    checkTimetableEvidence: (content) => content,
  };
}

async function dependencies(core: CloudCore): Promise<AiDependencies> {
  const given = core.ai;
  if (given.buildExtractionPrompt && given.splitSystemPrompt && given.photoModeRules !== undefined && given.checkTimetableEvidence)
    return given as AiDependencies;
  return { ...(await defaultDependencies(core)), ...given };
}

interface Choice {
  content: unknown;
  finishReason: unknown;
}

function firstChoice(answer: unknown): Choice | undefined {
  if (!isRecord(answer) || !Array.isArray(answer.choices)) return undefined;
  const choice: unknown = answer.choices[0];
  if (!isRecord(choice)) return undefined;
  const message = isRecord(choice.message) ? choice.message : {};
  return { content: message.content, finishReason: choice.finish_reason };
}

/** A chat completion through the proxy; answers the reply content parsed as JSON. */
export async function deepseekRaw(
  core: CloudCore,
  body: Record<string, unknown>,
  signal?: AbortSignal,
): Promise<{ parsed: unknown }> {
  requireAI(core);
  const answer = await request(core, '/functions/v1/deepseek-proxy', {
    method: 'POST',
    body,
    signal,
    timeout: CHAT_TIMEOUT_MS,
    headers: CONSENT,
  });
  requireAI(core);
  const choice = firstChoice(answer);
  if (!choice || typeof choice.content !== 'string' || choice.content === '' || choice.finishReason === 'length') {
    throw cloudError('format');
  }
  return { parsed: parseModelJson(choice.content) };
}

export async function deepseek(core: CloudCore, body: Record<string, unknown>, signal?: AbortSignal): Promise<unknown> {
  return (await deepseekRaw(core, body, signal)).parsed;
}

function categoriesOf(core: CloudCore): { categories: string[]; categoryParents: Record<string, string> } {
  const document = core.store.getSnapshot().data;
  const model = categoryModel(document.accounts[document.owner]);
  return { categories: [...model.categories], categoryParents: { ...model.categoryParents } };
}

/** Typed or dictated text to tasks. */
export async function extractText(
  core: CloudCore,
  text: string,
  locale: string,
  signal?: AbortSignal,
): Promise<Task[]> {
  if (typeof text !== 'string' || text.trim() === '' || text.length > MAX_EXTRACT_TEXT) throw cloudError('invalid');
  requireAI(core);
  userId(core);
  const { categories, categoryParents } = categoriesOf(core);
  const deps = await dependencies(core);
  requireAI(core);
  const prompt = deps.buildExtractionPrompt(locale, categories, core.now(), 'voice', categoryParents, '', text);
  const system = deps.splitSystemPrompt(prompt);
  const reply = await deepseek(
    core,
    {
      messages: [...system, { role: 'user', content: text }],
      temperature: 0.2,
      maxTokens: 3000,
      responseFormat: 'json_object',
      taskExtraction: 'single',
    },
    signal,
  );
  // A stated day, the reminder lead and the repetition switch count here as they do for photos.
  const adapted = isRecord(reply) && Array.isArray(reply.tasks) ? { ...reply, tasks: adaptExtractedTasks(reply.tasks) } : reply;
  return sanitizeAiTasks(adapted, core.now());
}

function base64Of(bytes: Uint8Array): string {
  let binary = '';
  for (let offset = 0; offset < bytes.length; offset += 8192) {
    binary += String.fromCharCode(...bytes.subarray(offset, offset + 8192));
  }
  return btoa(binary);
}

interface MediaGuard {
  check(): void;
}

function mediaGuard(core: CloudCore, signal: AbortSignal | undefined): MediaGuard {
  requireAI(core);
  const epoch = core.epoch;
  const owner = core.store.getSnapshot().data.owner;
  const check = () => {
    ensure(core, epoch, owner);
    requireAI(core);
    if (signal?.aborted) throw cloudError('accountChanged');
  };
  if (signal?.aborted) throw cloudError('accountChanged');
  return { check };
}

export interface AssistantPhotoContext {
  caption: string;
  history: unknown;
}

/** Reads a photo through the vision proxy; answers the reading as a record. */
export async function readPhoto(
  core: CloudCore,
  file: Blob,
  locale: string,
  signal?: AbortSignal,
  assistant?: AssistantPhotoContext,
  requestText?: string,
): Promise<Record<string, unknown>> {
  const guard = mediaGuard(core, signal);
  if (!PHOTO_TYPES.has(file.type) || file.size < 1 || file.size > MAX_PHOTO_BYTES) throw cloudError('invalid');
  const bytes = new Uint8Array(await file.arrayBuffer());
  guard.check();
  const imageBase64 = base64Of(bytes);
  const deps = await dependencies(core);
  guard.check();
  const { categories, categoryParents } = categoriesOf(core);
  let system: SystemMessage[];
  try {
    const prompt = deps.buildExtractionPrompt(
      locale,
      categories,
      core.now(),
      'photo',
      categoryParents,
      deps.photoModeRules,
      '',
    );
    system = deps.splitSystemPrompt(prompt);
  } catch {
    throw cloudError('invalid');
  }
  const userText = requestText
    ? `${PHOTO_USER_TEXT}\nLimit extraction to this request: ${JSON.stringify(requestText)}`
    : PHOTO_USER_TEXT;
  const body: Record<string, unknown> = {
    mimeType: file.type,
    imageBase64,
    messages: [...system, { role: 'user', content: userText }],
    temperature: 0.2,
    maxTokens: 6000,
    responseFormat: 'json_object',
    taskExtraction: assistant ? 'zorvi-photo' : 'photo',
  };
  if (assistant) {
    if (assistant.caption) body.photoCaption = assistant.caption;
    body.photoHistory = assistant.history;
  }
  const answer = await request(core, '/functions/v1/gemini-proxy', {
    method: 'POST',
    body,
    signal,
    timeout: MEDIA_TIMEOUT_MS,
    headers: CONSENT,
  });
  guard.check();
  const choice = firstChoice(answer);
  if (
    !choice ||
    (isRecord(answer) && answer._quilloraTaskError === true) ||
    choice.finishReason !== 'stop' ||
    typeof choice.content !== 'string'
  ) {
    throw cloudError('format');
  }
  let parsed: unknown;
  try {
    const content = assistant ? choice.content : deps.checkTimetableEvidence(choice.content, locale);
    parsed = parseModelJson(content);
  } catch {
    throw cloudError('format');
  }
  return isRecord(parsed) ? parsed : {};
}

/** A photo to tasks; a photo without tasks answers an empty list. */
export async function extractPhoto(
  core: CloudCore,
  file: Blob,
  locale: string,
  signal?: AbortSignal,
  requestText?: string,
): Promise<Task[]> {
  if (requestText !== undefined && requestText.length > MAX_PHOTO_REQUEST) throw cloudError('invalid');
  const reading = await readPhoto(core, file, locale, signal, undefined, requestText);
  if (Array.isArray(reading.tasks) && reading.tasks.some(hasOverlongNote)) throw cloudError('format');
  const tasks = adaptExtractedTasks(reading.tasks);
  if (tasks.length === 0) return [];
  return sanitizeAiTasks({ tasks }, core.now());
}

/** A 16 kHz WAV recording to text through the transcription function. */
export async function transcribeVoice(
  core: CloudCore,
  recording: Blob,
  locale: string,
  signal?: AbortSignal,
): Promise<string> {
  const guard = mediaGuard(core, signal);
  if (recording.size < 1 || recording.size > MAX_RECORDING_BYTES) throw cloudError('invalid');
  const bytes = new Uint8Array(await recording.arrayBuffer());
  guard.check();
  const answer = await request(core, '/functions/v1/tencent-asr', {
    method: 'POST',
    body: { audio: base64Of(bytes), format: 'wav', sampleRate: 16000, locale },
    signal,
    timeout: MEDIA_TIMEOUT_MS,
    headers: CONSENT,
  });
  requireAI(core);
  const text = isRecord(answer) ? answer.text : undefined;
  if (typeof text !== 'string' || text.trim() === '') throw cloudError('format');
  return text;
}

export type BalanceAnswer =
  | { ok: true; isAvailable: boolean; totalBalance: string; currency: string }
  | { ok: false; error: string };

/** A failure's message with the key taken out, so no error line ever carries it. */
function withoutKey(message: string, key: string): string {
  return key === '' ? message : message.split(key).join('[key]');
}

/** Checks the balance of the user's own DeepSeek key, directly with that service. Never fails. */
export async function probeDeepSeekBalance(core: CloudCore, key: string): Promise<BalanceAnswer> {
  const trimmed = typeof key === 'string' ? key.trim() : '';
  if (trimmed === '') return { ok: false, error: 'Missing API key' };
  const controller = new AbortController();
  const timer = core.timers.setTimeout(() => controller.abort(), BALANCE_TIMEOUT_MS);
  try {
    const response = await core.fetcher(DEEPSEEK_BALANCE_URL, {
      method: 'GET',
      headers: { Authorization: `Bearer ${trimmed}` },
      signal: controller.signal,
    });
    if (!response.ok) return { ok: false, error: `HTTP ${response.status}` };
    const body: unknown = await response.json();
    const infos = isRecord(body) && Array.isArray(body.balance_infos) ? body.balance_infos : [];
    const first: unknown = infos[0];
    const info = isRecord(first) ? first : {};
    return {
      ok: true,
      isAvailable: isRecord(body) && body.is_available === true,
      totalBalance:
        typeof info.total_balance === 'string' || typeof info.total_balance === 'number'
          ? String(info.total_balance)
          : '0',
      currency: typeof info.currency === 'string' ? info.currency : 'USD',
    };
  } catch (error) {
    const message = error instanceof Error && error.message !== '' ? error.message : 'Network error';
    return { ok: false, error: withoutKey(message, trimmed) };
  } finally {
    core.timers.clearTimeout(timer);
  }
}
