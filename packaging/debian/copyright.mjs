// Writes a Debian package's copyright file in the machine-readable format
// (DEP-5): the project's own licence, the libraries compiled into its
// binaries from their headers, and, for the desktop program, every npm
// package the embedded interface carries, with the copyright lines and the
// licence read from each package's own licence file.
//
// The npm packages are those web/package-lock.json installs for the
// interface's "dependencies" and their own (never its devDependencies). A
// package whose licence file holds no licence text this script knows stops
// the build: its text goes into packaging/debian/licenses/ first.
//
// Run: node packaging/debian/copyright.mjs <quillora|quillora-server> <source folder> <output file>

import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const here = import.meta.dirname;

// The licences a copyright file may name: their texts live in licenses/<name>;
// `spdx` is the name npm's lock file gives, `marker` a sentence of the text
// (lower case, single spaces) by which a package's licence file is recognised.
const LICENSES = {
  Expat: { spdx: 'MIT', marker: 'permission is hereby granted, free of charge, to any person obtaining a copy of this software' },
  ISC: { spdx: 'ISC', marker: 'with or without fee is hereby granted, provided that the above copyright notice and this permission notice appear in all copies' },
  '0BSD': { spdx: '0BSD', marker: 'with or without fee is hereby granted. the software is provided' },
  'BSD-3-clause': { spdx: 'BSD-3-Clause', marker: 'neither the name of' },
};

const PROJECT = {
  files: '*',
  copyright: ['2026 Quillora maintainers'],
  license: 'proprietary',
  comment: 'The repository carries no licence file and its README names none.',
};
const NLOHMANN_JSON = {
  files: 'usr/include/nlohmann/*',
  copyright: ['2013-2022 Niels Lohmann', '2009 Florian Loitsch', '2008-2009 Bjoern Hoehrmann <bjoern@hoehrmann.de>'],
  license: 'Expat',
  comment: "Compiled in from the headers of Debian's nlohmann-json3-dev.",
};
const CPP_HTTPLIB = {
  files: 'usr/include/httplib.h',
  copyright: ['2012 Yuji Hirose <yuji.hirose.bug@gmail.com>'],
  license: 'Expat',
  comment: "Compiled in from the header of Debian's libcpp-httplib-dev.",
};
const CLDR_WINDOWS_ZONES = {
  files: 'web/tasks/interchange/windowsZones.ts',
  copyright: ['1991-2022 Unicode, Inc.'],
  license: 'Unicode-DFS-2016',
  comment: "Generated from the CLDR windowsZones mapping in Debian's unicode-cldr-core.",
};

const PACKAGES = {
  quillora: { fixed: [PROJECT, NLOHMANN_JSON, CLDR_WINDOWS_ZONES], npm: true },
  'quillora-server': { fixed: [PROJECT, NLOHMANN_JSON, CPP_HTTPLIB], npm: false },
};

function fail(message) {
  throw new Error(message);
}

// The lock file's entries ("node_modules/a/node_modules/b") of the runtime
// closure, each found as Node finds it: in the nearest node_modules up the tree.
export function runtimePackages(lock) {
  const entries = lock.packages ?? {};
  const resolve = (from, name) => {
    for (let base = from; ; ) {
      const key = `${base ? `${base}/` : ''}node_modules/${name}`;
      if (entries[key]) return key;
      if (!base) return null;
      const cut = base.lastIndexOf('/node_modules/');
      base = cut < 0 ? '' : base.slice(0, cut);
    }
  };
  const found = new Set();
  const visit = (from, names, optional) => {
    for (const name of names) {
      const key = resolve(from, name);
      if (!key) {
        if (optional.has(name)) continue;
        fail(`${from || 'web'} needs ${name}, which web/package-lock.json does not install`);
      }
      if (found.has(key)) continue;
      found.add(key);
      const entry = entries[key];
      const peers = Object.keys(entry.peerDependencies ?? {});
      const optionalPeers = new Set(
        Object.entries(entry.peerDependenciesMeta ?? {}).filter(([, meta]) => meta.optional).map(([n]) => n),
      );
      visit(key, Object.keys(entry.dependencies ?? {}), new Set());
      visit(key, Object.keys(entry.optionalDependencies ?? {}), new Set(Object.keys(entry.optionalDependencies ?? {})));
      visit(key, peers.filter((p) => !optionalPeers.has(p)), new Set());
    }
  };
  visit('', Object.keys(entries['']?.dependencies ?? {}), new Set());
  return [...found].sort();
}

const normalise = (text) => text.toLowerCase().replace(/\s+/g, ' ');

// The copyright lines and the licences of one installed npm package.
export function describePackage(folder, spdx) {
  const file = readdirSync(folder).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  if (!file) fail(`${folder} has no licence file`);
  const text = readFileSync(join(folder, file), 'utf8');
  const flat = normalise(text);
  const names = Object.keys(LICENSES).filter((name) => flat.includes(LICENSES[name].marker));
  const declared = Object.keys(LICENSES).find((name) => LICENSES[name].spdx === spdx);
  if (!declared) fail(`${folder}: its licence ${spdx ?? '(none given)'} has no text in packaging/debian/licenses`);
  if (!names.includes(declared)) fail(`${folder}/${file} does not hold the text of ${spdx}`);
  // "Copyright (c) 2018 Framer B.V." gives "2018 Framer B.V.".
  const copyright = text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => /^copyright\b/i.test(line) && !/^copyright (and|notice)\b/i.test(line))
    .map((line) => line.replace(/^copyright\s*(\(c\)|©)?\s*/i, ''));
  if (!copyright.length) fail(`${folder}/${file} names no copyright holder`);
  return { copyright, licenses: [declared, ...names.filter((n) => n !== declared)] };
}

// A field's value over several lines: continuation lines start with a space,
// an empty line is a lone ".".
function field(name, lines) {
  const [first, ...rest] = lines;
  return [`${name}: ${first}`, ...rest.map((line) => (line.trim() ? ` ${line}` : ' .'))].join('\n');
}

function paragraph({ files, copyright, license, comment }) {
  const fields = [field('Files', [files]), field('Copyright', copyright), field('License', [license])];
  if (comment) fields.push(field('Comment', [comment]));
  return fields.join('\n');
}

export function copyrightFile(packageName, source) {
  const spec = PACKAGES[packageName];
  if (!spec) fail(`no package ${packageName}`);
  const paragraphs = [...spec.fixed];
  if (spec.npm) {
    const web = join(source, 'web');
    const lock = JSON.parse(readFileSync(join(web, 'package-lock.json'), 'utf8'));
    for (const key of runtimePackages(lock)) {
      const entry = lock.packages[key];
      const { copyright, licenses } = describePackage(join(web, key), entry.license);
      paragraphs.push({
        files: `web/${key}/*`,
        copyright,
        license: licenses.join(' and '),
        comment:
          `npm package ${key.slice(key.lastIndexOf('node_modules/') + 13)} ${entry.version}, in the embedded interface` +
          (licenses.length > 1 ? `; its licence file gives ${licenses.slice(1).join(' and ')} for parts of it.` : '.'),
      });
    }
  }
  const used = [...new Set(paragraphs.flatMap((p) => p.license.split(' and ')))].sort();
  const header = [
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
    'Upstream-Name: Quillora',
    'Upstream-Contact: Quillora maintainers <maintainers@quillora.example>',
    'Source: https://quillora.example/',
  ].join('\n');
  const texts = used.map((name) =>
    field('License', [name, ...readFileSync(join(here, 'licenses', name), 'utf8').trimEnd().split('\n')]),
  );
  return [header, ...paragraphs.map(paragraph), ...texts].join('\n\n') + '\n';
}

if (process.argv[1] === import.meta.filename) {
  const [packageName, source, output] = process.argv.slice(2);
  try {
    if (!output) fail('usage: copyright.mjs <quillora|quillora-server> <source folder> <output file>');
    writeFileSync(output, copyrightFile(packageName, source));
  } catch (error) {
    console.error(`copyright: ${error.message}`);
    process.exit(1);
  }
}
