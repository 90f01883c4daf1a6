// Loads docs/openapi.yaml (bundled to JSON by the linter's own bundler, references
// resolved) and checks a reply against it: the operation must list the status; every
// declared header must be present as its schema says and no undeclared header may appear
// (beyond HTTP's own framing fields); the Content-Type must be one of the response's media
// types; and the body must match the schema, with members in the order the schema lists
// them, written compactly as the server's JSON rules say.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Ajv2020 from 'ajv/dist/2020.js';
import addFormats from 'ajv-formats';
import { repoRoot } from './server.mjs';

// Framing fields that the HTTP server adds to every reply by itself.
const TRANSPORT_HEADERS = new Set(['date', 'content-length', 'connection', 'keep-alive', 'content-type']);

export function loadDescription() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velumo-openapi-'));
  const out = path.join(dir, 'openapi.json');
  try {
    execFileSync(path.join(repoRoot, 'node_modules/.bin/redocly'), ['bundle', path.join(repoRoot, 'docs/openapi.yaml'), '--dereferenced', '--ext', 'json', '-o', out], {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, REDOCLY_TELEMETRY: 'off', REDOCLY_SUPPRESS_UPDATE_NOTICE: 'true' },
    });
    const doc = JSON.parse(fs.readFileSync(out, 'utf8'));
    return new Description(resolveRefs(doc, doc));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The bundler leaves references inside extensions (x-other-requests) as they are.
function resolveRefs(doc, node) {
  if (Array.isArray(node)) return node.map((item) => resolveRefs(doc, item));
  if (node === null || typeof node !== 'object') return node;
  if (typeof node.$ref === 'string' && node.$ref.startsWith('#/')) {
    const target = node.$ref
      .slice(2)
      .split('/')
      .reduce((at, key) => at[key.replaceAll('~1', '/').replaceAll('~0', '~')], doc);
    return resolveRefs(doc, target);
  }
  return Object.fromEntries(Object.entries(node).map(([key, value]) => [key, resolveRefs(doc, value)]));
}

function decodePath(target) {
  const raw = target.split('?')[0];
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

function segments(p) {
  return p.replace(/^\/+|\/+$/g, '').split('/');
}

class Description {
  constructor(doc) {
    this.doc = doc;
    this.ajv = new Ajv2020({ strict: true, allowUnionTypes: true, allErrors: true });
    addFormats(this.ajv);
    this.validators = new Map();
  }

  // The response object that the description gives for a request and a status: the HTTP
  // server's own refusal of an oversized header, the refusal of a Host, front routes, the
  // refusal of another site's request, then the preflight, then the API's route table,
  // then the unmatched reply.
  responseFor(method, target, status) {
    const p = decodePath(target);
    const paths = this.doc.paths;
    let operation;
    if (status === 431) return { where: 'headerTooLarge', response: this.doc['x-other-requests'].headerTooLarge };
    if (status === 421) return { where: 'misdirected', response: this.doc['x-other-requests'].misdirected };
    if (method === 'GET' && p === '/') operation = paths['/'].get;
    else if (method === 'GET' && p.startsWith('/static/')) operation = paths['/static/{path}'].get;
    else if (status === 403) return { where: 'crossSite', response: this.doc['x-other-requests'].crossSite };
    else if (method === 'OPTIONS') return { where: 'preflight', response: this.doc['x-other-requests'].preflight };
    else {
      const actual = segments(p);
      for (const [template, item] of Object.entries(paths)) {
        if (!template.startsWith('/api/')) continue;
        const pattern = segments(template);
        const fits = pattern.length === actual.length && pattern.every((part, i) => (part.startsWith('{') ? true : part === actual[i]));
        const op = item[method.toLowerCase()];
        if (fits && op) {
          operation = op;
          break;
        }
      }
      if (!operation) return { where: 'unmatched', response: this.doc['x-other-requests'].unmatched };
    }
    const response = operation.responses[String(status)];
    return { where: operation.operationId, response };
  }

  validator(schema) {
    let validate = this.validators.get(schema);
    if (!validate) {
      validate = this.ajv.compile(schema);
      this.validators.set(schema, validate);
    }
    return validate;
  }

  // Examples whose members stand in another order than their schema lists them (the
  // linter already checks them against the schemas themselves).
  exampleOrderProblems() {
    const problems = [];
    for (const [template, item] of Object.entries(this.doc.paths)) {
      for (const [method, operation] of Object.entries(item)) {
        for (const [status, response] of Object.entries(operation.responses ?? {})) {
          for (const [type, media] of Object.entries(response.content ?? {})) {
            const examples = media.example !== undefined ? [media.example] : Object.values(media.examples ?? {}).map((e) => e.value);
            for (const example of examples) {
              problems.push(...memberOrder(media.schema ?? {}, example, `${method} ${template} ${status} ${type}`));
            }
          }
        }
      }
    }
    return problems;
  }

  // Problems of one reply (an empty list when it is as described).
  check(method, target, reply) {
    const { where, response } = this.responseFor(method, target, reply.status);
    if (!response) return [`${where}: status ${reply.status} is not described`];
    const problems = [];
    const declared = Object.fromEntries(Object.entries(response.headers ?? {}).map(([name, h]) => [name.toLowerCase(), h]));
    for (const [name, header] of Object.entries(declared)) {
      const value = reply.headers[name];
      if (value === undefined) {
        if (header.required) problems.push(`header ${name} missing`);
        continue;
      }
      const validate = this.validator(header.schema);
      if (!validate(value)) problems.push(`header ${name}: ${JSON.stringify(value)} ${this.ajv.errorsText(validate.errors)}`);
    }
    for (const name of Object.keys(reply.headers)) {
      if (!(name in declared) && !TRANSPORT_HEADERS.has(name)) problems.push(`header ${name} is not described`);
    }

    const type = reply.headers['content-type'];
    if (!response.content) {
      if (type !== undefined) problems.push(`Content-Type ${type} on a reply without content`);
      if (reply.body !== '') problems.push(`body ${JSON.stringify(reply.body)} on a reply without content`);
      return problems.map((p) => `${where}: ${p}`);
    }
    const media = response.content[type];
    if (!media) {
      problems.push(`Content-Type ${type} is not one of ${Object.keys(response.content).join(', ')}`);
      return problems.map((p) => `${where}: ${p}`);
    }
    if (method === 'HEAD') {
      if (reply.body !== '') problems.push('a HEAD reply with a body');
      return problems.map((p) => `${where}: ${p}`);
    }
    let value = reply.body;
    if (type === 'application/json' && media.schema && Object.keys(media.schema).length > 0) {
      try {
        value = JSON.parse(reply.body);
      } catch {
        problems.push(`body is not JSON: ${reply.body}`);
        return problems.map((p) => `${where}: ${p}`);
      }
      const canonical = writeJson(value) + '\n';
      if (reply.body !== canonical) problems.push(`body is not written in the compact form: ${reply.body}`);
      problems.push(...memberOrder(media.schema, value, 'body'));
    }
    const validate = this.validator(media.schema ?? {});
    if (!validate(value)) problems.push(`body ${reply.body.slice(0, 300)}: ${this.ajv.errorsText(validate.errors)}`);
    return problems.map((p) => `${where}: ${p}`);
  }
}

// The server's JSON text rules: compact, <, >, & and U+2028/9 escaped, control bytes as
// \u00XX, shortest round-trip numbers (JavaScript's own number text is the same form).
function writeString(text) {
  let out = '"';
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (ch === '"') out += '\\"';
    else if (ch === '\\') out += '\\\\';
    else if (ch === '\n') out += '\\n';
    else if (ch === '\r') out += '\\r';
    else if (ch === '\t') out += '\\t';
    else if (code < 0x20 || ch === '<' || ch === '>' || ch === '&' || code === 0x2028 || code === 0x2029) out += '\\u' + code.toString(16).padStart(4, '0');
    else out += ch;
  }
  return out + '"';
}

function writeJson(value) {
  if (value === null) return 'null';
  if (typeof value === 'number') return Object.is(value, -0) ? '-0' : String(value);
  if (typeof value === 'boolean') return String(value);
  if (typeof value === 'string') return writeString(value);
  if (Array.isArray(value)) return '[' + value.map(writeJson).join(',') + ']';
  return (
    '{' +
    Object.entries(value)
      .map(([k, v]) => writeString(k) + ':' + writeJson(v))
      .join(',') +
    '}'
  );
}

// Property names of a schema in the order it lists them, those of allOf parts first.
function propertyOrder(schema) {
  const names = [];
  for (const part of schema.allOf ?? []) names.push(...propertyOrder(part));
  names.push(...Object.keys(schema.properties ?? {}));
  return [...new Set(names)];
}

function propertySchema(schema, name) {
  if (schema.properties?.[name]) return schema.properties[name];
  for (const part of schema.allOf ?? []) {
    const found = propertySchema(part, name);
    if (found) return found;
  }
  return undefined;
}

function memberOrder(schema, value, where) {
  if (Array.isArray(value)) {
    return schema.items ? value.flatMap((item, i) => memberOrder(schema.items, item, `${where}[${i}]`)) : [];
  }
  if (value === null || typeof value !== 'object') return [];
  const order = propertyOrder(schema);
  const keys = Object.keys(value).filter((k) => order.includes(k));
  const problems = [];
  for (let i = 1; i < keys.length; i++) {
    if (order.indexOf(keys[i - 1]) > order.indexOf(keys[i])) {
      problems.push(`${where}: member ${keys[i]} comes after ${keys[i - 1]}, against the described order`);
    }
  }
  for (const key of keys) {
    const sub = propertySchema(schema, key);
    if (sub) problems.push(...memberOrder(sub, value[key], `${where}.${key}`));
  }
  return problems;
}
