// The curl tour of README.md: each command after a "$ " prompt in a sh block (with its
// "\" continuation lines) and the output the README shows under it, up to the next prompt
// or the end of the block.
import fs from 'node:fs';
import path from 'node:path';
import { repoRoot } from './server.mjs';

// Splits a shell command into words: blanks separate, single and double quotes group,
// a backslash-newline joins lines. Enough for the README's curl commands.
function shellWords(command) {
  const words = [];
  let word = null;
  for (let i = 0; i < command.length; i++) {
    const c = command[i];
    if (c === '\\' && command[i + 1] === '\n') {
      i++;
    } else if (c === "'" || c === '"') {
      const end = command.indexOf(c, i + 1);
      word = (word ?? '') + command.slice(i + 1, end);
      i = end;
    } else if (/\s/.test(c)) {
      if (word !== null) words.push(word);
      word = null;
    } else {
      word = (word ?? '') + c;
    }
  }
  if (word !== null) words.push(word);
  return words;
}

// The request a curl command of the tour sends: method, target (path and query) and body.
function curlRequest(command) {
  const words = shellWords(command);
  let method;
  let body;
  let url;
  for (let i = 1; i < words.length; i++) {
    if (words[i] === '-X') method = words[++i];
    else if (words[i] === '-d') body = words[++i];
    else if (!words[i].startsWith('-')) url = words[i];
  }
  const target = url.replace(/^(http:\/\/)?localhost:8080/, '');
  return { method: method ?? (body === undefined ? 'GET' : 'POST'), target, body };
}

export function readmeTour() {
  const text = fs.readFileSync(path.join(repoRoot, 'README.md'), 'utf8');
  const steps = [];
  for (const block of text.matchAll(/^```sh\n([\s\S]*?)^```$/gm)) {
    const lines = block[1].split('\n');
    for (let i = 0; i < lines.length; i++) {
      if (!lines[i].startsWith('$ curl ')) continue;
      const command = [lines[i].slice(2)];
      while (command.at(-1).endsWith('\\')) command.push(lines[++i]);
      const output = [];
      while (i + 1 < lines.length && !lines[i + 1].startsWith('$ ')) output.push(lines[++i]);
      while (output.length && output.at(-1) === '') output.pop();
      const shell = command.join('\n');
      steps.push({ command: shell, output: output.join('\n') + '\n', ...curlRequest(shell) });
    }
  }
  return steps;
}
