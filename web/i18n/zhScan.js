// Finds the inline Chinese texts that go through the Simplified phrase table,
// so a test and the table generator (tools/i18n-zh-phrases.mjs) agree on which
// texts need a row. Plain JavaScript so that Node can run it without a build.
//
// A text counts when it is
//   - a string literal inside the text argument of localizeZh(locale, text),
//   - a literal piece of a template tagged with zhTemplate(locale) (directly,
//     or through a variable initialised from zhTemplate(...)), or
//   - any Chinese string literal in a file carrying the marker comment
//     "i18n-zh: inline-texts" (for files that reach localizeZh through their
//     own helpers, e.g. a pick(locale, zh, en) function).

import ts from 'typescript';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';

export const INLINE_TEXTS_MARKER = 'i18n-zh: inline-texts';
const HAN = /\p{Script=Han}/u;

function literalTexts(node, out) {
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) out.push(node.text);
  else if (ts.isTemplateExpression(node)) {
    out.push(node.head.text);
    for (const span of node.templateSpans) out.push(span.literal.text);
  }
  ts.forEachChild(node, (child) => literalTexts(child, out));
}

const isCallTo = (node, name) =>
  ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === name;

/** The Chinese texts of one source file that need a row in the phrase table. */
export function inlineChineseTexts(fileName, sourceText) {
  const source = ts.createSourceFile(
    fileName,
    sourceText,
    ts.ScriptTarget.Latest,
    true,
    fileName.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
  );
  const found = [];
  if (sourceText.includes(INLINE_TEXTS_MARKER)) {
    literalTexts(source, found);
  } else {
    const templateTags = new Set();
    const visit = (node) => {
      if (
        ts.isVariableDeclaration(node) &&
        ts.isIdentifier(node.name) &&
        node.initializer &&
        isCallTo(node.initializer, 'zhTemplate')
      ) {
        templateTags.add(node.name.text);
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
    const collect = (node) => {
      if (isCallTo(node, 'localizeZh') && node.arguments.length >= 2) literalTexts(node.arguments[1], found);
      if (ts.isTaggedTemplateExpression(node)) {
        const tag = node.tag;
        if (isCallTo(tag, 'zhTemplate') || (ts.isIdentifier(tag) && templateTags.has(tag.text))) {
          const template = node.template;
          if (ts.isNoSubstitutionTemplateLiteral(template)) found.push(template.text);
          else {
            found.push(template.head.text);
            for (const span of template.templateSpans) found.push(span.literal.text);
          }
        }
      }
      ts.forEachChild(node, collect);
    };
    collect(source);
  }
  return [...new Set(found.filter((text) => HAN.test(text)))];
}

/**
 * Chinese texts put together out of literal pieces and inserted values without zhTemplate: a template
 * literal with Chinese pieces, or "+" with a Chinese literal. The phrase table has rows for the pieces,
 * never for a whole text with a number in it, so such a text is shown unconverted. Answers the line
 * numbers (1-based).
 */
export function composedChineseTexts(fileName, sourceText) {
  const source = ts.createSourceFile(
    fileName,
    sourceText,
    ts.ScriptTarget.Latest,
    true,
    fileName.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
  );
  const lines = [];
  const at = (node) => source.getLineAndCharacterOfPosition(node.getStart()).line + 1;
  const visit = (node) => {
    if (ts.isTemplateExpression(node) && !ts.isTaggedTemplateExpression(node.parent)) {
      const pieces = [node.head.text, ...node.templateSpans.map((span) => span.literal.text)];
      if (pieces.some((piece) => HAN.test(piece))) lines.push(at(node));
    }
    if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.PlusToken) {
      const operands = [node.left, node.right];
      if (
        operands.some(
          (side) =>
            (ts.isStringLiteral(side) || ts.isNoSubstitutionTemplateLiteral(side)) && HAN.test(side.text),
        )
      )
        lines.push(at(node));
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return lines;
}

/** Whether the file's inline Chinese texts go through the phrase table (marked, or calling it directly). */
export function convertsInlineTexts(sourceText) {
  return /i18n-zh: inline-texts|\blocalizeZh\(|\bzhTemplate\(/.test(sourceText);
}

/** Interface sources to scan: .ts/.tsx under the web folder, without tests, dictionaries or builds. */
export function interfaceSourceFiles(webRoot) {
  const files = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      const rel = relative(webRoot, path);
      if (entry.isDirectory()) {
        if (!['node_modules', 'dist', 'e2e', 'locales'].includes(entry.name) && !entry.name.startsWith('.'))
          walk(path);
      } else if (
        /\.tsx?$/.test(entry.name) &&
        !/\.(test|d)\.tsx?$/.test(entry.name) &&
        !rel.startsWith('i18n/zh')
      ) {
        files.push(path);
      }
    }
  };
  walk(webRoot);
  return files.sort();
}

/** Every inline Chinese text of the interface, mapped to the files that use it. */
export function scanInterface(webRoot) {
  const texts = new Map();
  for (const file of interfaceSourceFiles(webRoot)) {
    for (const text of inlineChineseTexts(file, readFileSync(file, 'utf8'))) {
      const users = texts.get(text) ?? [];
      users.push(relative(webRoot, file));
      texts.set(text, users);
    }
  }
  return texts;
}
