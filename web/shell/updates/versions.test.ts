import { describe, expect, it } from 'vitest';
import { isVersionText, parseVersionManifest, releaseStatus, type Release } from './versions';

const release = (version: string, minimumVersion: string | null = null): Release => ({
  version,
  minimumVersion,
  url: 'https://quillora.example/downloads/quillora-linux',
});

describe('version texts', () => {
  it.each([
    ['1.1.2', true],
    ['01.2.3', true],
    ['99999.0.0', true],
    ['123456.0.0', false],
    ['1.2', false],
    ['1.2.3-rc.1', false],
    [' 1.2.3', false],
    [123, false],
  ])('%s is a version: %s', (text, valid) => {
    expect(isVersionText(text)).toBe(valid);
  });

  it.each<[string, Release, string]>([
    ['required when below a minimum the latest reached', release('1.2.0', '1.1.5'), 'required'],
    ['available at the minimum', release('1.2.0', '1.1.2'), 'available'],
    ['available when the minimum is above the latest', release('1.2.0', '1.3.0'), 'available'],
    ['current at the same version', release('1.1.2'), 'current'],
    ['current for an invalid release version', release('1.2'), 'current'],
    ['leading zeros compare as numbers', release('01.2.3'), 'available'],
    ['numbers, not text, decide', release('1.1.10'), 'available'],
  ])('%s', (_, r, kind) => {
    expect(releaseStatus(r, '1.1.2').kind).toBe(kind);
  });
});

describe('version manifest', () => {
  const doc = (url: unknown) => ({ schemaVersion: 1, linux: { version: '1.2.0', minimumVersion: 'x', url } });

  it.each([
    ['https://quillora.example/get/quillora', 'https://quillora.example/get/quillora'],
    ['https://WWW.quillora.example:443/a/../b', 'https://www.quillora.example/b'],
    ['https://other.example/quillora', 'https://quillora.example/downloads/quillora-linux'],
    ['https://quillora.example:8443/q', 'https://quillora.example/downloads/quillora-linux'],
    ['http://quillora.example/q', 'https://quillora.example/downloads/quillora-linux'],
    ['https://u:p@quillora.example/q', 'https://quillora.example/downloads/quillora-linux'],
    [42, 'https://quillora.example/downloads/quillora-linux'],
  ])('download address %s becomes %s', (url, expected) => {
    const parsed = parseVersionManifest(doc(url), 'linux');
    expect(parsed).toEqual({ version: '1.2.0', minimumVersion: null, url: expected });
  });

  it.each([
    [{ schemaVersion: 2, linux: { version: '1.2.0' } }],
    [{ schemaVersion: 1, windows: { version: '1.2.0' } }],
    [{ schemaVersion: 1, linux: { version: '1.2' } }],
    [{ schemaVersion: 1, linux: 'x' }],
    [[]],
  ])('refuses %j', (document) => {
    expect(() => parseVersionManifest(document, 'linux')).toThrow('Invalid version manifest');
  });
});
