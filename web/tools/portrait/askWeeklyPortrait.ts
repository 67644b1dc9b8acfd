// The weekly portrait request: directly to the AI service with the user's own
// key when there is one, through the backend's chat proxy otherwise. Both paths
// pass the AI consent gate, are aborted when consent is withdrawn or the caller
// gives up, and end after 60 s.

import { cloudError, requireAI, type CloudCore } from '../../cloud';
import { isRecord } from '../../model/util';

export const PORTRAIT_TIMEOUT_MS = 60_000;
export const DEEPSEEK_API_BASE = 'https://api.deepseek.com';
const AI_CONSENT_HEADER = 'X-Quillora-AI-Consent';

export interface PortraitClient {
  core: CloudCore;
  request(path: string, options: Record<string, unknown>): Promise<unknown>;
}

export interface PortraitOptions {
  signal?: AbortSignal;
  /** The AI service's address; the public service by default. */
  apiBase?: string;
}

export function portraitBody(text: string) {
  return {
    model: 'deepseek-chat',
    messages: [
      {
        role: 'system',
        content: 'You write concise, warm, specific weekly reflection summaries for Quillora.',
      },
      { role: 'user', content: text },
    ],
    temperature: 0.7,
    max_tokens: 700,
  };
}

/** The direct path needs the account's consent but no sign-in: the key is the user's own. */
function requireConsent(core: CloudCore): void {
  const document = core.store.getSnapshot().data;
  const account = Object.prototype.hasOwnProperty.call(document.accounts, document.owner)
    ? document.accounts[document.owner]
    : undefined;
  if (account?.aiConsent !== true) throw cloudError('consent');
}

function contentOf(answer: unknown): string {
  if (!isRecord(answer) || !Array.isArray(answer.choices)) return '';
  const choice: unknown = answer.choices[0];
  const message = isRecord(choice) && isRecord(choice.message) ? choice.message : {};
  return typeof message.content === 'string' ? message.content.trim() : '';
}

async function direct(
  core: CloudCore,
  key: string,
  text: string,
  options: PortraitOptions,
): Promise<unknown> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = core.timers.setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, PORTRAIT_TIMEOUT_MS);
  const onAbort = () => controller.abort();
  options.signal?.addEventListener('abort', onAbort);
  // Registered with the proxy requests, so that withdrawing consent aborts this one too.
  core.aiControllers.add(controller);
  try {
    if (options.signal?.aborted) throw cloudError('accountChanged');
    const response = await core.fetcher(`${options.apiBase ?? DEEPSEEK_API_BASE}/chat/completions`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${key}` },
      body: JSON.stringify(portraitBody(text)),
      signal: controller.signal,
    });
    if (!response.ok) throw cloudError('server', response.status);
    return await response.json();
  } catch (error) {
    requireConsent(core);
    if (timedOut) throw cloudError('timeout');
    if (controller.signal.aborted) throw cloudError('accountChanged');
    if (error instanceof Error && error.name === 'DesktopCloudError') throw error;
    throw cloudError('network');
  } finally {
    core.timers.clearTimeout(timer);
    options.signal?.removeEventListener('abort', onAbort);
    core.aiControllers.delete(controller);
  }
}

/** The portrait text, "" when the service answers none. */
export async function askWeeklyPortrait(
  client: PortraitClient,
  text: string,
  ownKey?: string,
  options: PortraitOptions = {},
): Promise<string> {
  const core = client.core;
  const key = typeof ownKey === 'string' ? ownKey.trim() : '';
  const gate = key !== '' ? requireConsent : requireAI;
  gate(core);
  const answer =
    key !== ''
      ? await direct(core, key, text, options)
      : await client.request('/functions/v1/deepseek-proxy', {
          method: 'POST',
          body: portraitBody(text),
          signal: options.signal,
          timeout: PORTRAIT_TIMEOUT_MS,
          headers: { [AI_CONSENT_HEADER]: '1' },
        });
  gate(core);
  return contentOf(answer);
}
