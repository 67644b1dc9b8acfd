// @vitest-environment jsdom
import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../testing/fakeHost';
import { useClipSource } from './useClipSource';

afterEach(() => {
  delete window.__QUILLORA_HOST__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the walkthrough clip address', () => {
  it('is the path itself in a browser', () => {
    const { result } = renderHook(() => useClipSource('/tutorials/a.mp4'));
    expect(result.current).toBe('/tutorials/a.mp4');
  });

  it('is a blob address of the fetched clip in the desktop host, revoked when the clip changes', async () => {
    window.__QUILLORA_HOST__ = new FakeHost();
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (path: string) => {
      fetched.push(path);
      return { ok: true, status: 200, blob: async () => new Blob(['clip ' + path], { type: 'video/mp4' }) };
    });
    let next = 0;
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:clip-${++next}`);
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);

    const { result, rerender } = renderHook(({ path }) => useClipSource(path), {
      initialProps: { path: '/tutorials/a.mp4' },
    });
    expect(result.current).toBeUndefined();
    await waitFor(() => expect(result.current).toBe('blob:clip-1'));

    rerender({ path: '/tutorials/b.mp4' });
    // The old clip's address is never shown for the new path.
    expect(result.current).toBeUndefined();
    await waitFor(() => expect(result.current).toBe('blob:clip-2'));
    expect(fetched).toEqual(['/tutorials/a.mp4', '/tutorials/b.mp4']);
    expect(create).toHaveBeenCalledTimes(2);
    expect(revoke).toHaveBeenCalledWith('blob:clip-1');
  });

  it('stays empty when the clip cannot be read', async () => {
    window.__QUILLORA_HOST__ = new FakeHost();
    vi.stubGlobal('fetch', async () => ({ ok: false, status: 404 }));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { result } = renderHook(() => useClipSource('/tutorials/missing.mp4'));
    await waitFor(() => expect(logged).toHaveBeenCalled());
    expect(result.current).toBeUndefined();
  });
});
