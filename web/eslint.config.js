import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

// Dependencies point one way: pages -> shell -> cloud -> i18n, lazy and the
// bridge -> model. The model imports nothing from the shell, the pages, i18n,
// lazy, the bridge or React; i18n (translation and the locale runtime) and lazy
// (the retrying lazy loader) sit below the shell and the pages and import
// neither; the bridge (the channel to the native host) imports only the model;
// the cloud client imports nothing from the shell; the shell reaches pages only
// from its composition roots (boot, layout), and then only a page's index;
// pages reach the host only through the bridge index and the store hooks, and
// never import another page's internals. Import sources are matched as written
// (relative paths), so each pattern starts at the climb out of the folder.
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
const pageName = (page) => page.replace(/^tasks\//, '');

const noPages = {
  regex: `^(\\.\\./)+(${PAGE_GROUPS})(/|$)`,
  message: 'The shell and the model do not import pages; a page is reached from shell/boot or shell/layout.',
};
const pageIndexOnly = {
  // tasks/ and tools/ each hold several pages, every one with its own index.
  // account/ holds the account page and, in folders of their own, the friends page and its spaces tab.
  regex: `^(\\.\\./)+(tasks/[^/]+|tools/[^/]+|account/(?:friends|spaces)|assistant|cloud|account(?!/(?:friends|spaces)$))/(?!index$).+`,
  message: 'Import a page through its index, not its internals.',
};
const hostThroughIndexes = {
  regex: '^(\\.\\./)+(bridge|shell/store)/(?!index$).+',
  message: 'Pages reach the host only through the bridge index and the shell/store hooks.',
};
const otherPages = (self) => ({
  regex: `^(\\.\\./)+(tasks/)?(${PAGES.filter((page) => page !== self)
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
  'no-restricted-imports': [
    'error',
    {
      patterns: [
        {
          regex: climbTo(`${SHELL_AND_PAGES}|i18n|lazy|bridge`),
          message: 'The model imports nothing from the shell, the pages, i18n, lazy or the bridge.',
        },
        {
          regex: '^react(-dom)?(/|$)',
          message: 'The model is plain functions over plain records, without React.',
        },
        ...extra,
      ],
    },
  ],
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
// no-restricted-imports does not see import() calls or import() types, and the cloud client loads
// the bridge with them; for the cloud the rule against the shell is said once more for both.
const cloudLoadsNoShell = ['ImportExpression > Literal.source', 'TSImportType Literal'].map((node) => ({
  selector: `${node}[value=/^(\\.\\.\\/)+shell(\\/|$)/]`,
  message: cloudBelowShell.message,
}));
const hostGlobal = {
  selector: "MemberExpression[property.name='__QUILLORA_HOST__']",
  message: 'Pages reach the host only through the bridge index and the shell/store hooks.',
};
const testSupport = { regex: '^(\\.\\./)+testing(/|$)', message: 'Test support is for tests.' };
const CLOCK_READ = "The model takes the time as an argument; pages pass the shared clock's value.";

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ['**/*.{ts,tsx}'],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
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
      'no-restricted-imports': ['error', { patterns: [belowShell, testSupport] }],
    },
  },
  {
    files: ['{i18n,lazy}/**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [belowShell] }] },
  },
  {
    files: SOURCES('bridge'),
    ignores: ['**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [bridgeReach('model')] }] },
  },
  {
    files: ['bridge/**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [bridgeReach('model|testing')] }] },
  },
  {
    files: SOURCES('shell'),
    ignores: ['shell/boot/**', 'shell/layout/**'],
    rules: { 'no-restricted-imports': ['error', { patterns: [noPages] }] },
  },
  {
    files: [...SOURCES('shell/boot'), ...SOURCES('shell/layout')],
    rules: { 'no-restricted-imports': ['error', { patterns: [pageIndexOnly] }] },
  },
  ...PAGES.map((page) => ({
    files: SOURCES(page),
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [hostThroughIndexes, otherPages(page), ...(page === 'cloud' ? [cloudBelowShell] : [])],
        },
      ],
    },
  })),
  {
    files: PAGES.flatMap(SOURCES),
    ignores: ['**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-syntax': ['error', hostGlobal] },
  },
  {
    files: SOURCES('cloud'),
    ignores: ['**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-syntax': ['error', hostGlobal, ...cloudLoadsNoShell] },
  },
  {
    files: ['cloud/**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-syntax': ['error', ...cloudLoadsNoShell] },
  },
  {
    files: ['**/*.{js,mjs}'],
    extends: [js.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.node } },
  },
);
