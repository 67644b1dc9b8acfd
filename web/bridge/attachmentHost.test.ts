// @vitest-environment jsdom
// The page's attachment client over the real bridge and a fake host: the
// workspace file and the attachment files reach the host commands the way the
// host expects them, and a host sentence comes back as the error's message.
import { afterEach, describe, expect, it } from 'vitest';
import { createLocalAttachments } from '../model/localAttachments';
import { FakeHost, buildWorkspace } from '../testing';
import { attachmentHost } from './attachmentHost';

afterEach(() => {
  delete window.__QUILLORA_HOST__;
});

function desktop() {
  const host = new FakeHost();
  window.__QUILLORA_HOST__ = host;
  return { host, local: createLocalAttachments(attachmentHost) };
}

describe('the attachment client over the bridge', () => {
  it('writes and reads the workspace through the host commands', async () => {
    const { host, local } = desktop();
    const document = buildWorkspace({ tasks: [{ id: 'a', title: 'Water the plants' }] });
    host.answer('read_workspace', () => document);
    await local.writeWorkspace(document);
    // Read by name, the document comes as its text and is parsed in the page.
    expect(await local.readWorkspace()).toEqual(document);
    expect(host.calls).toEqual([
      { command: 'write_workspace', args: { value: document } },
      // The read is named, so that the host keeps its text as the base of the first save.
      { command: 'read_workspace', args: { delta: { save: expect.stringMatching(/^read-/) as unknown } } },
    ]);
  });

  it('sends a picked file as bytes with its normalised type', async () => {
    const { host, local } = desktop();
    await local.saveLocalAttachment(
      'guest',
      't',
      'p',
      new Blob([new Uint8Array([1, 2, 255])], { type: 'Image/PNG' }),
    );
    expect(host.calls).toEqual([
      {
        command: 'save_attachment',
        args: {
          ownerId: 'guest',
          taskId: 't',
          id: 'p',
          mimeType: 'image/png',
          bytes: new Uint8Array([1, 2, 255]),
        },
      },
    ]);
  });

  it("throws the host's sentence as the error's message", async () => {
    const { host, local } = desktop();
    host.fail('write_workspace', 'Stored workspace is not valid JSON; the original file was preserved.');
    await expect(local.writeWorkspace(buildWorkspace())).rejects.toThrow(
      'Stored workspace is not valid JSON; the original file was preserved.',
    );
  });
});
