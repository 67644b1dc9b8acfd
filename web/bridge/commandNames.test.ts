// The bridge's command list against the one the host's build writes from its
// command table. CI builds the host before the interface tests run; another
// build folder is named with QUILLORA_COMMAND_NAMES.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { HOST_COMMANDS } from './commandNames';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const namesFile = resolve(webRoot, process.env.QUILLORA_COMMAND_NAMES ?? '../build/config/command-names.json');

function hostCommandNames(): string[] {
  if (!existsSync(namesFile)) {
    throw new Error(
      `The host's command list ${namesFile} is missing: build the host first ` +
        '(cmake --build build), or name the file with QUILLORA_COMMAND_NAMES.',
    );
  }
  const value: unknown = JSON.parse(readFileSync(namesFile, 'utf8'));
  if (!Array.isArray(value) || !value.every((name) => typeof name === 'string')) {
    throw new Error(`${namesFile} is not a JSON array of command names.`);
  }
  return value;
}

const sorted = (names: readonly string[]) => [...names].sort();

describe('command names', () => {
  it('are the host command table, name for name', () => {
    expect(sorted(HOST_COMMANDS)).toEqual(sorted(hostCommandNames()));
  });

  it('are listed once each on both sides', () => {
    const host = hostCommandNames();
    expect(new Set(host).size).toBe(host.length);
    expect(new Set(HOST_COMMANDS).size).toBe(HOST_COMMANDS.length);
  });
});
