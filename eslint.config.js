// The linter for the front end, its tests and the scripts: rules that catch faults (names
// that do not exist, values never used, loose comparisons, a name hiding another, markup
// written as text), not layout, which prettier owns (`make format`).
import js from '@eslint/js';
import globals from 'globals';

const faults = {
  ...js.configs.recommended.rules,
  'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none', ignoreRestSiblings: true }],
  eqeqeq: ['error', 'always'],
  'no-shadow': ['error', { builtinGlobals: false, hoist: 'functions' }],
  'no-var': 'error',
  'prefer-const': ['error', { destructuring: 'all' }],
  'no-eval': 'error',
  'no-implied-eval': 'error',
  'no-new-func': 'error',
  'no-self-compare': 'error',
  'no-template-curly-in-string': 'error',
  'no-unmodified-loop-condition': 'error',
  'no-unreachable-loop': 'error',
  'no-constructor-return': 'error',
  'array-callback-return': 'error',
};

export default [
  { ignores: ['node_modules/', 'build/', 'docs/', 'bench/', 'fuzz/', 'packaging/'] },
  {
    files: ['**/*.js', '**/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: faults,
  },
  // The app: modules in the browser. The page's Content-Security-Policy refuses inline
  // markup and scripts, so text never becomes HTML (dom.js's h() builds every node).
  {
    files: ['frontend/js/**/*.js'],
    languageOptions: { globals: globals.browser },
    rules: {
      'no-restricted-properties': [
        'error',
        { property: 'innerHTML', message: 'Build nodes with h(); text never becomes markup.' },
        { property: 'outerHTML', message: 'Build nodes with h(); text never becomes markup.' },
        { property: 'insertAdjacentHTML', message: 'Build nodes with h(); text never becomes markup.' },
      ],
    },
  },
  // Views read through the data cache (offline.js), which keeps what they showed for use
  // without a connection; a read that must see the server's state now says { fresh: true }.
  // The backup is a download, never kept, and comes from api.js.
  {
    files: ['frontend/js/views/**/*.js'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/api.js'],
              importNamePattern: '^(get(?!Backup$)|list)',
              message: 'Views import reads from offline.js; { fresh: true } skips the cache.',
            },
          ],
        },
      ],
    },
  },
  // The blocking theme script in <head> is a classic script, not a module.
  { files: ['frontend/js/boot.js'], languageOptions: { sourceType: 'script' } },
  { files: ['frontend/sw.js', 'frontend/release.js'], languageOptions: { sourceType: 'script', globals: globals.serviceworker } },
  // Node's test runner; the pure modules' tests run without a DOM.
  { files: ['tests/frontend/**/*.mjs', 'tests/contract/**/*.mjs'], languageOptions: { globals: globals.node } },
  // Node driving Chromium: the callbacks handed to page.evaluate run in the page.
  { files: ['tests/browser/**/*.mjs', 'scripts/*.mjs'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
