// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createLocalAttachments } from '../../model/localAttachments';
import type { TaskAttachment } from '../../model/structureTypes';
import type { Task } from '../../model/task';
import { attachmentHost } from '../../bridge';
import { loadLocale } from '../../i18n';
import { buildTask, FakeHost, renderWithWorkspace } from '../../testing';
import { taskWorkspaceCopy } from '../copy';
import { recordedMemoFile } from './recordedMemo';
import { TaskAttachmentPanel, type TaskAttachmentPanelProps } from './TaskAttachmentPanel';

const copy = taskWorkspaceCopy('en-US', 'windows');

beforeAll(async () => {
  await loadLocale('en-US');
  URL.createObjectURL = vi.fn(() => 'blob:preview');
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  cleanup();
  delete window.__QUILLORA_HOST__;
});

/** The desktop host's attachment commands over a map, through the page's real bridge. */
function fakeStore() {
  const files = new Map<string, { mimeType: string; bytes: number[] }>();
  const host = new FakeHost();
  const key = (args: Record<string, unknown>) => `${args.ownerId}/${args.taskId}/${args.id}`;
  host.answer('save_attachment', (args) => {
    files.set(key(args), { mimeType: String(args.mimeType), bytes: args.bytes as number[] });
    return { id: args.id, mimeType: args.mimeType, size: (args.bytes as number[]).length };
  });
  host.answer('read_attachment', (args) => {
    const file = files.get(key(args));
    if (!file) throw 'Attachment not found.';
    return file;
  });
  host.answer('remove_attachment', (args) => {
    files.delete(key(args));
    return null;
  });
  window.__QUILLORA_HOST__ = host;
  return { files, host, client: createLocalAttachments(attachmentHost) };
}

function record(kind: TaskAttachment['kind'], i: number): TaskAttachment {
  return {
    id: `${kind}-${i}`,
    kind,
    fileName: `${kind}-${i}`,
    mimeType: 'image/png',
    byteSize: 1,
    relativePath: 'x',
    createdAt: '',
  };
}

function renderPanel(task: Task, extra: Partial<TaskAttachmentPanelProps> = {}, store = fakeStore()) {
  const changes: Task[] = [];
  function Holder() {
    const [current, setCurrent] = useState(task);
    return (
      <TaskAttachmentPanel
        owner="me"
        task={current}
        locale="en-US"
        onChange={(next) => {
          changes.push(next);
          setCurrent(next);
        }}
        {...extra}
      />
    );
  }
  const view = renderWithWorkspace(<Holder />, { attachments: store.client });
  return { ...view, store, changes, user: userEvent.setup(), latest: () => changes.at(-1) };
}

const photoInput = () => screen.getByLabelText(copy.attachPhoto) as HTMLInputElement;
const audioInput = () => screen.getByLabelText(copy.attachAudio) as HTMLInputElement;
const png = (name = 'a.png') => new File([new Uint8Array([137, 80, 78, 71])], name, { type: 'image/png' });

describe('adding files', () => {
  it('refuses a tenth photo and stores nothing, while a voice file still goes in', async () => {
    const task = buildTask({ id: 't', attachments: Array.from({ length: 9 }, (_, i) => record('photo', i)) });
    const panel = renderPanel(task);
    await panel.user.upload(photoInput(), png());
    expect(screen.getByRole('alert').textContent).toBe(copy.attachSaveError);
    expect(panel.store.files.size).toBe(0);
    await panel.user.upload(audioInput(), new File([new Uint8Array(3)], 'memo.m4a', { type: '' }));
    await waitFor(() => expect(panel.latest()?.attachments).toHaveLength(10));
    expect(panel.latest()!.attachments!.at(-1)).toMatchObject({
      kind: 'voice',
      mimeType: 'audio/x-m4a',
      fileName: 'memo.m4a',
    });
    expect([...panel.store.files.values()][0].mimeType).toBe('audio/x-m4a');
  });

  it('adds several files in order, each with its own id, and the same file again', async () => {
    const panel = renderPanel(buildTask({ id: 't' }));
    await panel.user.upload(photoInput(), [png('1.png'), png('2.png'), png('3.png')]);
    await waitFor(() => expect(panel.latest()?.attachments).toHaveLength(3));
    expect(photoInput().value).toBe('');
    await panel.user.upload(photoInput(), png('1.png'));
    await waitFor(() => expect(panel.latest()?.attachments).toHaveLength(4));
    const list = panel.latest()!.attachments!;
    expect(list.map((item) => item.fileName)).toEqual(['1.png', '2.png', '3.png', '1.png']);
    expect(new Set(list.map((item) => item.id)).size).toBe(4);
    expect(list[0]).toEqual({
      id: list[0].id,
      kind: 'photo',
      fileName: '1.png',
      mimeType: 'image/png',
      byteSize: 4,
      relativePath: `desktop/me/t/${list[0].id}`,
      createdAt: expect.stringMatching(/Z$/),
    });
  });

  it('refuses a file of unknown type and extension', async () => {
    const panel = renderPanel(buildTask({ id: 't' }));
    fireEvent.change(audioInput(), {
      target: { files: [new File(['x'], 'notes.xyz', { type: 'text/plain' })] },
    });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(copy.attachSaveError));
    expect(panel.changes).toEqual([]);
  });
});

describe('preview and removal', () => {
  async function openPreview(mimeType: string, fileName: string) {
    const store = fakeStore();
    store.files.set('me/t/a', { mimeType, bytes: [1, 2, 3] });
    const task = buildTask({
      id: 't',
      attachments: [{ ...record('photo', 0), id: 'a', fileName, mimeType }],
    });
    const panel = renderPanel(task, {}, store);
    await panel.user.click(screen.getByRole('button', { name: fileName }));
    return panel;
  }

  it('shows a picture as a picture', async () => {
    await openPreview('image/png', 'a.png');
    expect(await screen.findByRole('img', { name: copy.attachPhotoAlt })).toBeTruthy();
  });

  it('plays audio in a player', async () => {
    await openPreview('audio/mp4', 'memo.m4a');
    await waitFor(() => expect(document.querySelector('.workspace-attachment-preview audio')).not.toBeNull());
  });

  it('offers a PDF as a file to open, not in an audio player', async () => {
    await openPreview('application/pdf', 'scan.pdf');
    const link = await screen.findByRole('link', { name: /scan\.pdf/ });
    expect(link.getAttribute('href')).toBe('blob:preview');
    expect(document.querySelector('.workspace-attachment-preview audio')).toBeNull();
  });

  it('says the original is missing when the file is not on this computer', async () => {
    const task = buildTask({ id: 't', attachments: [record('photo', 0)] });
    const panel = renderPanel(task);
    await panel.user.click(screen.getByRole('button', { name: 'photo-0' }));
    expect((await screen.findByRole('alert')).textContent).toBe(copy.attachMissing);
  });

  it('removes the record from the working copy and leaves the file', async () => {
    const store = fakeStore();
    store.files.set('me/t/photo-0', { mimeType: 'image/png', bytes: [1] });
    const panel = renderPanel(buildTask({ id: 't', attachments: [record('photo', 0)] }), {}, store);
    await panel.user.click(screen.getByRole('button', { name: 'Remove photo-0' }));
    expect(panel.latest()?.attachments).toEqual([]);
    expect(store.files.size).toBe(1);
  });
});

/** A media recorder that hands over the given chunk when stopped. */
function fakeRecorder(mimeType: string, chunk: Blob) {
  const tracks = [{ stop: vi.fn() }];
  const stream = { getTracks: () => tracks } as unknown as MediaStream;
  const recorder = {
    mimeType,
    state: 'inactive',
    ondataavailable: null as ((event: { data: Blob }) => void) | null,
    onstop: null as (() => void) | null,
    start() {
      this.state = 'recording';
    },
    stop() {
      this.state = 'inactive';
      this.ondataavailable?.({ data: chunk });
      this.onstop?.();
    },
  };
  return {
    tracks,
    recorder,
    getUserMedia: vi.fn(async () => stream),
    createRecorder: () => recorder as unknown as MediaRecorder,
  };
}

describe('recording a memo', () => {
  it('stores WebKitGTK’s MP4 recording as audio/mp4 under a matching name and releases the microphone', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_765_000_000_000);
    const mp4 = new Blob([new Uint8Array([0, 0, 0, 24, 102, 116, 121, 112, 77, 52, 65, 32])]);
    const fake = fakeRecorder('video/mp4', mp4);
    const panel = renderPanel(buildTask({ id: 't' }), fake);
    // The live region is in place, empty, before there is anything to say in it.
    const status = screen.getByRole('status');
    expect(status.textContent).toBe('');
    await panel.user.click(screen.getByRole('button', { name: copy.attachRecord }));
    expect(screen.getByRole('status')).toBe(status);
    expect(status.textContent).toBe(copy.attachRecording);
    await panel.user.click(screen.getByRole('button', { name: copy.attachStop }));
    await waitFor(() => expect(panel.latest()?.attachments).toHaveLength(1));
    expect(panel.latest()!.attachments![0]).toMatchObject({
      kind: 'voice',
      fileName: 'voice-1765000000000.m4a',
      mimeType: 'audio/mp4',
      byteSize: 12,
    });
    expect([...panel.store.files.values()][0].mimeType).toBe('audio/mp4');
    expect(fake.tracks[0].stop).toHaveBeenCalled();
    vi.restoreAllMocks();
  });

  it.each([
    ['linux', 'Microphone unavailable. Check that a microphone is connected and chosen as the input device'],
    ['windows', 'Microphone unavailable. Check Windows microphone permissions.'],
    ['macos', 'Microphone unavailable. Check microphone access in System Settings'],
  ] as const)(
    'shows the %s microphone error and leaves the recording flag off when the microphone is refused',
    async (platform, text) => {
      const store = fakeStore();
      (store.host as { platform: string }).platform = platform;
      const panel = renderPanel(
        buildTask({ id: 't' }),
        { getUserMedia: () => Promise.reject(Object.assign(new Error('no'), { name: 'NotFoundError' })) },
        store,
      );
      await panel.user.click(screen.getByRole('button', { name: copy.attachRecord }));
      expect((await screen.findByRole('alert')).textContent).toContain(text);
      expect(screen.getByRole('button', { name: copy.attachRecord })).toBeTruthy();
    },
  );

  it('drops a memo being recorded when the panel goes away, and releases the microphone', async () => {
    const fake = fakeRecorder('audio/webm', new Blob([new Uint8Array([0x1a, 0x45, 0xdf, 0xa3])]));
    const panel = renderPanel(buildTask({ id: 't' }), fake);
    await panel.user.click(screen.getByRole('button', { name: copy.attachRecord }));
    act(() => panel.unmount());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(panel.store.files.size).toBe(0);
    expect(fake.tracks[0].stop).toHaveBeenCalled();
  });
});

describe('recordedMemoFile', () => {
  const bytes = (...values: number[]) => new Blob([new Uint8Array(values)]);
  it.each<[string, Blob, string, string]>([
    [
      'Chromium WebM with codecs',
      bytes(0x1a, 0x45, 0xdf, 0xa3),
      'audio/webm;codecs=opus',
      'audio/webm|voice-5.webm',
    ],
    ['WebKitGTK MP4', bytes(0, 0, 0, 24, 102, 116, 121, 112), 'audio/mp4', 'audio/mp4|voice-5.m4a'],
    ['MP4 reported as video', bytes(0), 'video/mp4;codecs=mp4a.40.2', 'audio/mp4|voice-5.m4a'],
    ['no reported type: sniffed MP4', bytes(0, 0, 0, 24, 102, 116, 121, 112), '', 'audio/mp4|voice-5.m4a'],
    ['no reported type: sniffed Ogg', bytes(79, 103, 103, 83), '', 'audio/ogg|voice-5.ogg'],
    ['nothing recognisable', bytes(1, 2, 3, 4), 'application/octet-stream', '|voice-5'],
  ])('%s', async (_name, blob, type, expected) => {
    const file = await recordedMemoFile(blob, type, 5);
    expect(`${file.type}|${file.fileName}`).toBe(expected);
  });
});
