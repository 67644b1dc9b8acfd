import { describe, expect, it, vi } from 'vitest';
import { normalizeEmail } from './email';
import { PREVIEW_SESSION_KEY, chooseSessionStore, hostSessionStore, type InvokeHost } from './sessionStore';

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}

describe('session store', () => {
  it('keeps the session through the host’s protected store commands', async () => {
    const calls: [string, unknown][] = [];
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      calls.push([name, args]);
      return name === 'read_auth' ? '{"access_token":"t"}' : null;
    }) as unknown as InvokeHost;
    const store = hostSessionStore(invoke);
    expect(await store.read()).toBe('{"access_token":"t"}');
    await store.write('{"a":1}');
    await store.write(null);
    expect(calls).toEqual([
      ['read_auth', {}],
      ['write_auth', { session: '{"a":1}' }],
      ['write_auth', { session: null }],
    ]);
  });

  it('passes the host’s refusal on and treats a non-text answer as damaged', async () => {
    const refusing = hostSessionStore((async () => {
      throw 'Session is too large.';
    }) as InvokeHost);
    await expect(refusing.write('x')).rejects.toBe('Session is too large.');
    const odd = hostSessionStore((async () => 42) as unknown as InvokeHost);
    await expect(odd.read()).rejects.toMatchObject({ code: 'storage' });
  });

  it('never keeps tokens in page storage on a desktop page without its host', async () => {
    const storage = memoryStorage();
    storage.setItem(PREVIEW_SESSION_KEY, '{"planted":true}');
    const store = chooseSessionStore({ desktopPage: true, storage });
    await expect(store.read()).rejects.toMatchObject({ code: 'storage' });
    await expect(store.write('{"access_token":"secret"}')).rejects.toMatchObject({ code: 'storage' });
    expect([...storage.items.values()]).toEqual(['{"planted":true}']);
  });

  it('uses session storage only for the preview in a plain browser', async () => {
    const storage = memoryStorage();
    const store = chooseSessionStore({ desktopPage: false, storage });
    await store.write('{"a":1}');
    expect(storage.items.get(PREVIEW_SESSION_KEY)).toBe('{"a":1}');
    expect(await store.read()).toBe('{"a":1}');
    await store.write(null);
    expect(await store.read()).toBeNull();
  });

  it('prefers the host whenever there is one', async () => {
    const storage = memoryStorage();
    const invoke = (async () => null) as InvokeHost;
    await chooseSessionStore({ desktopPage: false, invoke, storage }).write('{"a":1}');
    expect(storage.items.size).toBe(0);
  });
});

describe('normalizeEmail', () => {
  it.each([
    ['  Ann@Example.COM ', 'ann@example.com'],
    ['a@b.c', 'a@b.c'],
    ['no-at.example.com', undefined],
    ['two@@example.com', undefined],
    ['a@nodot', undefined],
    ['sp ace@example.com', undefined],
    ['@example.com', undefined],
    [`${'a'.repeat(243)}@example.com`, undefined],
    [`${'a'.repeat(242)}@example.com`, `${'a'.repeat(242)}@example.com`],
    [42, undefined],
  ])('%j gives %j', (input, expected) => {
    expect(normalizeEmail(input)).toBe(expected);
  });
});
