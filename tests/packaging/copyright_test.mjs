// The copyright file's generator on a small npm tree of its own: which
// packages it lists and what it reads from their licence files.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { describePackage, runtimePackages } from '../../packaging/debian/copyright.mjs';

const licenses = join(import.meta.dirname, '../../packaging/debian/licenses');
const text = (name) => readFileSync(join(licenses, name), 'utf8');
const work = mkdtempSync(join(tmpdir(), 'quillora-copyright-'));
after(() => rmSync(work, { recursive: true, force: true }));

function packageFolder(name, files) {
  const folder = join(work, name);
  mkdirSync(folder, { recursive: true });
  for (const [file, content] of Object.entries(files)) writeFileSync(join(folder, file), content);
  return folder;
}

test('lists the runtime dependencies and theirs, each where Node would load it from', () => {
  const lock = {
    packages: {
      '': { dependencies: { app: '1' }, devDependencies: { tooling: '1' } },
      'node_modules/app': {
        version: '1.0.0',
        dependencies: { shared: '2' },
        peerDependencies: { react: '*', types: '*' },
        peerDependenciesMeta: { types: { optional: true } },
        optionalDependencies: { native: '1' },
      },
      'node_modules/app/node_modules/shared': { version: '2.0.0', dependencies: { leaf: '1' } },
      'node_modules/shared': { version: '1.0.0', dev: true },
      'node_modules/leaf': { version: '1.0.0' },
      'node_modules/react': { version: '19.0.0' },
      'node_modules/tooling': { version: '1.0.0', dev: true, dependencies: { shared: '1' } },
    },
  };
  assert.deepEqual(runtimePackages(lock), [
    'node_modules/app',
    'node_modules/app/node_modules/shared',
    'node_modules/leaf',
    'node_modules/react',
  ]);
  lock.packages['node_modules/app'].dependencies.gone = '1';
  assert.throws(() => runtimePackages(lock), /node_modules\/app needs gone, which web\/package-lock.json does not install/);
});

test('reads the copyright lines and the licences a package carries', () => {
  const cases = [
    {
      what: 'MIT is the Expat licence',
      files: { 'LICENSE.md': `The MIT License (MIT)\n\nCopyright (c) 2018 Framer B.V.\n\n${text('Expat')}` },
      spdx: 'MIT',
      expected: { copyright: ['2018 Framer B.V.'], licenses: ['Expat'] },
    },
    {
      what: 'a second licence for part of the package follows the declared one',
      files: {
        LICENSE: `ISC License\n\nCopyright (c) 2026 Icons\n\n${text('ISC')}\n---\nMIT (some icons)\n\nCopyright (c) 2013 Cole\n\n${text('Expat')}`,
      },
      spdx: 'ISC',
      expected: { copyright: ['2026 Icons', '2013 Cole'], licenses: ['ISC', 'Expat'] },
    },
    {
      what: 'the text rewrapped, under another file name',
      files: { 'LICENCE': `Copyright 2010, Someone\n\n${text('0BSD').replace(/\n/g, '\n  ')}` },
      spdx: '0BSD',
      expected: { copyright: ['2010, Someone'], licenses: ['0BSD'] },
    },
  ];
  for (const c of cases) {
    assert.deepEqual(describePackage(packageFolder(c.what, c.files), c.spdx), c.expected, c.what);
  }
  const refused = [
    { what: 'no licence file', files: { 'README.md': 'hello' }, spdx: 'MIT', error: /has no licence file/ },
    { what: 'a licence without text here', files: { LICENSE: 'Copyright 2020 X\nGPL' }, spdx: 'GPL-3.0', error: /GPL-3.0 has no text/ },
    { what: 'the file holds another licence', files: { LICENSE: `Copyright 2020 X\n${text('ISC')}` }, spdx: 'MIT', error: /does not hold the text of MIT/ },
    { what: 'nobody named', files: { LICENSE: text('Expat') }, spdx: 'MIT', error: /names no copyright holder/ },
  ];
  for (const c of refused) {
    assert.throws(() => describePackage(packageFolder(c.what, c.files), c.spdx), c.error, c.what);
  }
});
