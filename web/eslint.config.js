import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

// Dependencies point one way: pages -> shell -> cloud -> i18n, lazy and the
// bridge -> model. The model imports nothing from the shell, the pages, i18n,
// lazy, the bridge or React; i18n (translation and the locale runtime) and lazy
// (the retrying lazy loader) sit below the shell and the pages and import
// neither; the bridge (the channel to the native host) imports only the model;
// the cloud client imports nothing from the shell or the pages (what it shares
// with a page sits in the cloud, which the page imports, or in the model); the
// shell reaches pages only
// from its composition roots (boot, layout), and then only a page's index;
// pages reach the host only through the bridge index and the store hooks, and
// never import another page's internals. Import sources are matched as written
// (relative paths), so each pattern starts at the climb out of the folder.
//
// The rule `layers/imports` holds every kind of import to these patterns: static
// imports and re-exports, import() calls and import() types, in sources and in
// tests alike (a test of one layer takes another's test support only through
// that layer's published test entries). `layers/no-disable` refuses the inline
// comments that would switch it off for a line or a file.
//
// system/ sits above all of them and holds only whole-system tests and benches
// (the cloud client with the tools' sync passes against the real backend) and
// their harness: it may import any folder, and no file outside it imports it.
const IMPORT_RULES = /(^|[\s,])(layers\/imports|no-restricted-imports)([\s,]|$)/;
const layers = {
  rules: {
    imports: {
      meta: {
        type: 'problem',
        schema: [
          {
            type: 'object',
            properties: {
              patterns: {
                type: 'array',
                items: {
                  type: 'object',
                  properties: { regex: { type: 'string' }, message: { type: 'string' } },
                  required: ['regex', 'message'],
                  additionalProperties: false,
                },
              },
            },
            required: ['patterns'],
            additionalProperties: false,
          },
        ],
      },
      create(context) {
        const patterns = context.options[0].patterns.map(({ regex, message }) => ({
          test: new RegExp(regex),
          message,
        }));
        const check = (source) => {
          if (source?.type !== 'Literal' || typeof source.value !== 'string') return;
          const broken = patterns.find((pattern) => pattern.test.test(source.value));
          if (broken) context.report({ node: source, message: broken.message });
        };
        return {
          ImportDeclaration: (node) => check(node.source),
          ExportNamedDeclaration: (node) => check(node.source),
          ExportAllDeclaration: (node) => check(node.source),
          ImportExpression: (node) => check(node.source),
          TSImportType: (node) =>
            check(node.argument?.type === 'TSLiteralType' ? node.argument.literal : node.argument),
        };
      },
    },
    'no-disable': {
      meta: { type: 'problem', schema: [] },
      create(context) {
        return {
          Program() {
            for (const comment of context.sourceCode.getAllComments()) {
              const directive = /^eslint-disable(?:-next-line|-line)?(?=\s|$)(.*)$/s.exec(
                comment.value.trim(),
              );
              if (!directive) continue;
              const names = directive[1].split(/\s--(?:\s|$)/)[0].trim();
              if (names === '' || IMPORT_RULES.test(names))
                context.report({
                  loc: comment.loc,
                  message:
                    'The layer rules hold for every file; move the shared piece instead of switching them off.',
                });
            }
          },
        };
      },
    },
  },
};
const noSystem = {
  regex: '^(\\.\\.?/)+system(/|$)',
  message: 'Nothing imports the whole-system tests; shared test support belongs in the layer it serves.',
};
// Every file's patterns end with noSystem; a block that sets its own patterns replaces the ones before it.
const restrictImports = (patterns) => ['error', { patterns: [...patterns, noSystem] }];

const PAGES = [
  'tasks/today',
  'tasks/calendar',
  'tasks/goals',
  'tasks/history',
  'tasks/editor',
  'tasks/interchange',
  'assistant',
  'cloud',
  'account',
  'tools',
];
const PAGE_GROUPS = 'tasks|assistant|cloud|account|tools';
const SOURCES = (folder) => [`${folder}/**/*.{ts,tsx,js}`];
const PAGES_TESTS = (folder) => [`${folder}/**/*.{test,itest}.{ts,tsx}`, `${folder}/**/*TestKit.{ts,tsx}`];
const pageName = (page) => page.replace(/^tasks\//, '');

const noPages = {
  regex: `^(\\.\\./)+(${PAGE_GROUPS})(/|$)`,
  message: 'The shell and the model do not import pages; a page is reached from shell/boot or shell/layout.',
};
// Besides its index a page may publish a small entry of its own, a sub-folder's index, for a
// composition root to load without the rest: the assistant's page itself, its chat turn and extraction
// prompts (which boot hands the cloud client) and the parcel ledger's pending count for the today page.
const PAGE_ENTRIES = '(?:tools/parcels/ledger|assistant/(?:page|turn|prompts))(?:/index)?$';
const pageIndexOnly = {
  // tasks/ and tools/ each hold several pages, every one with its own index.
  // account/ holds the account page and, in folders of their own, the friends page and its spaces tab.
  regex: `^(\\.\\./)+(?!${PAGE_ENTRIES})(tasks/[^/]+|tools/[^/]+|account/(?:friends|spaces)|assistant|cloud|account(?!/(?:friends|spaces)$))/(?!index$).+`,
  message: 'Import a page through its index, not its internals.',
};
const hostThroughIndexes = {
  regex: '^(\\.\\./)+(bridge|shell/store)/(?!index$).+',
  message: 'Pages reach the host only through the bridge index and the shell/store hooks.',
};
const CLOUD_TEST_ENTRIES = '(?!cloud/(?:testing|integration)$)';
// `except`: a lookahead after the climb for the entries these files may reach after all.
const otherPages = (self, except = '') => ({
  regex: `^(\\.\\./)+${except}(tasks/)?(${PAGES.filter((page) => page !== self)
    .map(pageName)
    .join('|')})/.+`,
  message: "A page does not import another page's internals; shared code belongs in shell/ or model/.",
});
// Imports of the given folders from a folder one level below web/ (model, i18n, lazy, bridge). "../tools"
// from there is the interface's tools page; the repository's own tools folder (generated data) lies
// one level further up.
const SHELL_AND_PAGES = 'shell|tasks|assistant|cloud|account';
const climbTo = (folders) => `^(\\.\\./)+(${folders})(/|$)|^\\.\\./tools(/|$)`;
const modelRules = (extra) => ({
  'layers/imports': restrictImports([
    {
      regex: climbTo(`${SHELL_AND_PAGES}|i18n|lazy|bridge`),
      message: 'The model imports nothing from the shell, the pages, i18n, lazy or the bridge.',
    },
    {
      regex: '^react(-dom)?(/|$)',
      message: 'The model is plain functions over plain records, without React.',
    },
    ...extra,
  ]),
});
const belowShell = {
  regex: climbTo(SHELL_AND_PAGES),
  message: 'i18n and lazy sit below the shell and the pages and import neither.',
};
// The bridge is one flat folder: whatever leaves it goes to the model (and, from its tests, the
// test support).
const bridgeReach = (allowed) => ({
  regex: `^\\.\\./(?!(${allowed})(/|$))`,
  message: 'The bridge imports only the model (and, in its tests, the test support).',
});
const cloudBelowShell = {
  regex: '^(\\.\\./)+shell(/|$)',
  message: 'The cloud client sits below the shell and imports nothing from it.',
};
// Not even a page's index: the pages call the cloud client, and what the client shares with one (the
// assistant's chat turn contract, the long-term memory record) is declared on the client's side or in
// the model. Any climb to a tools folder is refused, the repository's generated data included: the
// cloud reads none, and the model is where such data comes in.
const cloudBelowPages = {
  regex: '^(\\.\\./)+(tasks|tools|assistant|account)(/|$)',
  message:
    'The cloud client sits below the pages and imports none of them; shared code belongs in cloud/ or model/.',
};
const hostGlobal = {
  selector: "MemberExpression[property.name='__QUILLORA_HOST__']",
  message: 'Pages reach the host only through the bridge index and the shell/store hooks.',
};
const testSupport = { regex: '^(\\.\\./)+testing(/|$)', message: 'Test support is for tests.' };
const CLOCK_READ = "The model takes the time as an argument; pages pass the shared clock's value.";

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  { plugins: { layers } },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ['**/*.{ts,tsx}'],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'layers/no-disable': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      'layers/imports': restrictImports([]),
    },
  },
  {
    files: ['system/**/*.{ts,tsx}'],
    ignores: ['system/*.itest.ts', 'system/testing/**', 'system/bench/**'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: 'Program',
          message:
            'system/ holds only whole-system tests (*.itest.ts), their harness (testing/) and benches (bench/).',
        },
      ],
    },
  },
  {
    files: ['model/**/*.ts'],
    ignores: ['model/**/*.test.ts', 'model/bench/**'],
    rules: {
      ...modelRules([testSupport]),
      'no-restricted-syntax': [
        'error',
        {
          selector: "CallExpression[callee.object.name='Date'][callee.property.name='now']",
          message: CLOCK_READ,
        },
        { selector: "NewExpression[callee.name='Date'][arguments.length=0]", message: CLOCK_READ },
        { selector: "CallExpression[callee.name='Date']", message: CLOCK_READ },
        { selector: "MemberExpression[object.name='performance'][property.name='now']", message: CLOCK_READ },
      ],
    },
  },
  {
    // Model tests take their zones from the testing folder's own file, not its React-bound index.
    files: ['model/**/*.test.ts', 'model/bench/**'],
    rules: modelRules([
      { regex: '^(\\.\\./)+testing(/index)?$', message: 'Import the testing file itself.' },
    ]),
  },
  {
    files: [...SOURCES('i18n'), ...SOURCES('lazy')],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: {
      'layers/imports': restrictImports([belowShell, testSupport]),
    },
  },
  {
    files: ['{i18n,lazy}/**/*.test.{ts,tsx}'],
    rules: { 'layers/imports': restrictImports([belowShell]) },
  },
  {
    files: SOURCES('bridge'),
    ignores: ['**/*.test.{ts,tsx}'],
    rules: { 'layers/imports': restrictImports([bridgeReach('model')]) },
  },
  {
    files: ['bridge/**/*.test.{ts,tsx}'],
    rules: { 'layers/imports': restrictImports([bridgeReach('model|testing')]) },
  },
  {
    files: SOURCES('shell'),
    ignores: ['shell/boot/**', 'shell/layout/**'],
    rules: { 'layers/imports': restrictImports([noPages]) },
  },
  {
    files: [...SOURCES('shell/boot'), ...SOURCES('shell/layout')],
    rules: { 'layers/imports': restrictImports([pageIndexOnly]) },
  },
  ...PAGES.map((page) => ({
    files: SOURCES(page),
    rules: {
      'layers/imports': restrictImports([
        hostThroughIndexes,
        ...(page === 'cloud' ? [cloudBelowPages, cloudBelowShell] : [otherPages(page)]),
      ]),
    },
  })),
  // A page's tests drive the real cloud client with the cloud's own test support, through its two
  // entries: the scripted transport and fixtures (cloud/testing) and the backend harness (cloud/integration).
  ...PAGES.filter((page) => page !== 'cloud').map((page) => ({
    files: PAGES_TESTS(page),
    rules: { 'layers/imports': restrictImports([hostThroughIndexes, otherPages(page, CLOUD_TEST_ENTRIES)]) },
  })),
  {
    files: PAGES.flatMap(SOURCES),
    ignores: ['**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-syntax': ['error', hostGlobal] },
  },
  {
    files: SOURCES('cloud'),
    ignores: ['**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-syntax': ['error', hostGlobal] },
  },
  {
    files: ['**/*.{js,mjs}'],
    extends: [js.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.node } },
  },
);
