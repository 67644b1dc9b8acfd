// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLocale, supportedLocales } from '../../i18n';
import { FakeHost } from '../../testing/fakeHost';
import { taskWorkspaceCopy } from '../copy';
import {
  encodePcm16Wav,
  onlineSpeechBackoffMs,
  resetOnlineSpeechBackoff,
  SpeechError,
  speechErrorFromHost,
  speechErrorNotice,
  startVoiceCapture,
  type RecorderMedia,
} from './voiceCapture';

const copy = taskWorkspaceCopy('en-US', 'windows');
const never = () => Promise.reject(new Error('no transcriber'));

async function bytesOf(blob: Blob): Promise<DataView> {
  return new DataView(await blob.arrayBuffer());
}

describe('encodePcm16Wav', () => {
  it('keeps exactly 60 seconds of a 90-second recording at 48 kHz', async () => {
    const blocks = Array.from({ length: 90 }, () => new Float32Array(48_000).fill(0.5));
    const wav = encodePcm16Wav(blocks, 48_000);
    expect(wav.size).toBe(1_920_044);
    expect(wav.type).toBe('audio/wav');
    const view = await bytesOf(wav);
    const text = (at: number) => String.fromCharCode(...new Uint8Array(view.buffer, at, 4));
    expect([text(0), text(8), text(12), text(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([view.getUint32(4, true), view.getUint16(20, true), view.getUint16(22, true)]).toEqual([
      36 + 1_920_000,
      1,
      1,
    ]);
    expect([
      view.getUint32(24, true),
      view.getUint32(28, true),
      view.getUint16(32, true),
      view.getUint16(34, true),
    ]).toEqual([16_000, 32_000, 2, 16]);
    expect(view.getUint32(40, true)).toBe(1_920_000);
    expect(view.getInt16(44, true)).toBe(Math.trunc(0.5 * 32_767));
  });

  it('averages, clamps and scales each side of zero by its own range', async () => {
    // 32 kHz: each output sample is the mean of two input samples.
    const wav = encodePcm16Wav([Float32Array.from([-1, -1, 2, 2, 0.25, -0.25, -0.5, -0.5])], 32_000);
    const view = await bytesOf(wav);
    expect([0, 1, 2, 3].map((k) => view.getInt16(44 + 2 * k, true))).toEqual([-32_768, 32_767, 0, -16_384]);
  });

  it('gives floor(n × 16000 / rate) samples at 44.1 kHz and repeats samples below 16 kHz', async () => {
    expect(encodePcm16Wav([new Float32Array(44_100)], 44_100).size).toBe(44 + 2 * 16_000);
    expect(encodePcm16Wav([new Float32Array(1_000)], 44_100).size).toBe(
      44 + 2 * Math.floor((1_000 * 16_000) / 44_100),
    );
    const slow = await bytesOf(encodePcm16Wav([Float32Array.from([0.5, -0.5])], 8_000));
    expect([0, 1, 2, 3].map((k) => slow.getInt16(44 + 2 * k, true))).toEqual([
      16_383, 16_383, -16_384, -16_384,
    ]);
  });

  it.each([7_999, Number.NaN, Infinity])('refuses a rate of %s with "invalid"', (rate) => {
    expect(() => encodePcm16Wav([new Float32Array(10)], rate)).toThrow(
      expect.objectContaining({ code: 'invalid' }),
    );
  });
});

describe('host dictation', () => {
  let host: FakeHost;
  let clock = 1_000_000;
  const now = () => clock;
  beforeEach(() => {
    host = new FakeHost();
    window.__QUILLORA_HOST__ = host;
    resetOnlineSpeechBackoff();
    clock = 1_000_000;
  });
  afterEach(() => {
    delete window.__QUILLORA_HOST__;
  });

  const modes = () =>
    host.calls.filter((call) => call.command === 'speech_start').map((call) => call.args.mode);

  it('falls to offline after an online "network" and skips online for ten minutes', async () => {
    host.answer('speech_start', (args) => {
      if (args.mode === 'online') throw 'network';
      return 7;
    });
    expect(await startVoiceCapture('en-US', () => true, never, { now })).not.toBeNull();
    clock += onlineSpeechBackoffMs - 1;
    await startVoiceCapture('en-US', () => true, never, { now });
    clock += 1;
    await startVoiceCapture('en-US', () => true, never, { now });
    expect(modes()).toEqual(['online', 'offline', 'offline', 'online', 'offline']);
  });

  it('throws errors outside the fall-through list without trying offline', async () => {
    host.fail('speech_start', 'microphone');
    const failure = await startVoiceCapture('en-US', () => true, never, { now }).catch(
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(SpeechError);
    expect(speechErrorNotice(failure, copy, 'en-US')).toEqual({ message: copy.micDenied });
    expect(modes()).toEqual(['online']);
  });

  it('names a missing speech language in the interface locale and offers its settings', async () => {
    host.fail('speech_start', 'language_missing:fr-FR');
    const failure = (await startVoiceCapture('fr-FR', () => true, never, { now }).catch(
      (error: unknown) => error,
    )) as SpeechError;
    expect([failure.code, failure.language]).toEqual(['languageMissing', 'fr-FR']);
    const notice = speechErrorNotice(failure, copy, 'en-US');
    expect(notice?.settings).toBe('language');
    expect(notice?.message).toContain('French');
  });

  it('gives null for "cancelled" at once, and cancels a start the caller gave up on', async () => {
    host.fail('speech_start', 'cancelled');
    expect(await startVoiceCapture('en-US', () => true, never, { now })).toBeNull();
    expect(modes()).toEqual(['online']);
    host.answer('speech_start', () => 9);
    expect(await startVoiceCapture('en-US', () => false, never, { now })).toBeNull();
    expect(host.calls.at(-1)).toEqual({ command: 'speech_cancel', args: { session: 9 } });
  });

  it.each([
    ['zh-TW', ['今天', '開會'], '今天開會'],
    ['en-US', ['buy', ' milk '], 'buy milk'],
    ['ja-JP', ['a', 'b'], 'ab'],
  ])('joins %s phrases', async (locale, phrases, text) => {
    host.answer('speech_start', () => 1);
    host.answer('speech_stop', () => phrases);
    const session = await startVoiceCapture(locale, () => true, never, { now });
    expect(await session!.finish(new AbortController().signal)).toBe(text);
  });

  it('fails with "noSpeech" when only empty phrases came back', async () => {
    host.answer('speech_start', () => 1);
    host.answer('speech_stop', () => ['', '  ']);
    const session = await startVoiceCapture('en-US', () => true, never, { now });
    await expect(session!.finish(new AbortController().signal)).rejects.toMatchObject({ code: 'noSpeech' });
  });

  it('records in the page after the offline recogniser answers "language"', async () => {
    host.answer('speech_start', (args) => {
      throw args.mode === 'online' ? 'unavailable' : 'language';
    });
    const media = fakeMedia(16_000);
    const transcribe = vi.fn(async (recording: Blob) => `${recording.type} ${recording.size}`);
    const session = await startVoiceCapture('en-US', () => true, transcribe, { now, media });
    media.feed(new Float32Array(16_000).fill(0.1));
    expect(await session!.finish(new AbortController().signal)).toBe('audio/wav 32044');
    expect(media.released()).toBe(true);
  });
});

function fakeMedia(rate: number): RecorderMedia & { feed(block: Float32Array): void; released(): boolean } {
  const track = {
    stopped: false,
    stop() {
      this.stopped = true;
    },
  };
  let processor: { onaudioprocess: ((event: unknown) => void) | null } | null = null;
  let closed = false;
  return {
    getUserMedia: async () => ({ getTracks: () => [track] }) as unknown as MediaStream,
    createAudioContext: () =>
      ({
        sampleRate: rate,
        get state() {
          return closed ? 'closed' : 'running';
        },
        destination: {},
        resume: async () => undefined,
        close: async () => {
          closed = true;
        },
        createMediaStreamSource: () => ({ connect: () => undefined }),
        createScriptProcessor: () => {
          processor = {
            onaudioprocess: null,
            connect: () => undefined,
            disconnect: () => undefined,
          } as never;
          return processor;
        },
      }) as unknown as AudioContext,
    feed(block) {
      const output = new Float32Array(block.length);
      processor?.onaudioprocess?.({
        inputBuffer: { getChannelData: () => block },
        outputBuffer: { getChannelData: () => output },
      });
    },
    released: () => track.stopped && closed,
  };
}

describe('page recording outside the host', () => {
  it('abandons the recorder when the caller stops wanting it while the microphone opens', async () => {
    const media = fakeMedia(48_000);
    let wanted = true;
    const getUserMedia = media.getUserMedia;
    media.getUserMedia = async (constraints) => {
      const stream = await getUserMedia(constraints);
      wanted = false;
      return stream;
    };
    expect(await startVoiceCapture('en-US', () => wanted, never, { media })).toBeNull();
  });

  it('hands the platform’s permission error on, which the notice treats as a microphone problem', async () => {
    const denied = Object.assign(new Error('denied'), { name: 'NotAllowedError' });
    const media = { ...fakeMedia(48_000), getUserMedia: () => Promise.reject(denied) };
    const failure = await startVoiceCapture('en-US', () => true, never, { media }).catch(
      (error: unknown) => error,
    );
    expect(speechErrorNotice(failure, copy, 'en-US')).toEqual({ message: copy.micDenied });
    expect(speechErrorNotice(new Error('other'), copy, 'en-US')).toBeNull();
  });
});

it('treats an engine without media devices as having no microphone', async () => {
  const failure = await startVoiceCapture('en-US', () => true, never).catch((error: unknown) => error);
  expect(speechErrorNotice(failure, copy, 'en-US')).toEqual({ message: copy.micDenied });
});

describe('what a Linux desktop shows', () => {
  // The Linux host's dictation answers: online is always "unavailable" and no settings page opens
  // (tests/speech/commands_test.cpp); the offline recogniser answers "language", "microphone" or
  // "unavailable" and a stop "unavailable" or its phrases. Everything else the page records itself.
  const refused = (name: string) => ({
    ...fakeMedia(48_000),
    getUserMedia: () => Promise.reject(Object.assign(new Error(name), { name })),
  });
  const cases: [string, string, string | string[], RecorderMedia, 'micDenied' | 'noSpeech'][] = [
    ['the offline recogniser finds no microphone', 'microphone', [], fakeMedia(48_000), 'micDenied'],
    ['the page finds no input device', 'language', [], refused('NotFoundError'), 'micDenied'],
    ['the page cannot read the device', 'unavailable', [], refused('NotReadableError'), 'micDenied'],
    ['the page is refused the microphone', 'language', [], refused('NotAllowedError'), 'micDenied'],
    ['the engine has no input device at all', 'language', [], refused('OverconstrainedError'), 'micDenied'],
    ['a stop fails', '', 'unavailable', fakeMedia(48_000), 'noSpeech'],
    ['nothing is heard', '', [' '], fakeMedia(48_000), 'noSpeech'],
  ];

  let host: FakeHost;
  beforeAll(async () => {
    for (const code of supportedLocales) await loadLocale(code);
  });
  beforeEach(() => {
    host = new FakeHost();
    window.__QUILLORA_HOST__ = host;
    resetOnlineSpeechBackoff();
  });
  afterEach(() => {
    delete window.__QUILLORA_HOST__;
  });

  it.each(cases)(
    'when %s: the Linux wording in every locale, with no settings page to open',
    async (_, offline, stop, media, key) => {
      host.answer('speech_start', (args) => {
        if (args.mode === 'online' || offline !== '') throw args.mode === 'online' ? 'unavailable' : offline;
        return 3;
      });
      host.answer('speech_stop', () => {
        if (typeof stop === 'string') throw stop;
        return stop;
      });
      const failure = await startVoiceCapture('en-US', () => true, never, { media })
        .then((session) => session!.finish(new AbortController().signal))
        .catch((error: unknown) => error);
      for (const code of [...supportedLocales, 'zh-SG']) {
        const shown = taskWorkspaceCopy(code);
        const notice = speechErrorNotice(failure, shown, code);
        expect(notice, code).toEqual({ message: shown[key] });
        expect(notice!.message, code).not.toMatch(/Windows/);
      }
    },
  );

  it('keeps the Windows wording on a Windows desktop', async () => {
    (host as { platform: string }).platform = 'windows';
    host.fail('speech_start', 'microphone');
    const failure = await startVoiceCapture('en-US', () => true, never).catch((error: unknown) => error);
    expect(speechErrorNotice(failure, taskWorkspaceCopy('de'), 'de')?.message).toContain(
      'Windows-Einstellungen',
    );
  });
});

describe('speechErrorFromHost', () => {
  it.each([
    ['network', 'network'],
    ['privacy', 'privacy'],
    ['weird', 'unavailable'],
    [42, 'unavailable'],
  ])('maps %s to %s', (raw, code) => {
    expect(speechErrorFromHost(raw).code).toBe(code);
  });
});
