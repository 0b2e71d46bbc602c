// The page's build: the script bundled by esbuild (three.js inside) and the style sheet, each written
// under a name that carries its content hash (app.<hash>.js), beside its brotli and gzip forms made once
// here, and index.html naming them. The server sends a compressed form as it is and lets the browser keep
// a hashed name for good; index.html, which names the current ones, is never kept.
//
//   node build.mjs OUTPUT_FOLDER

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const output = process.argv[2];
if (!output) {
  console.error('usage: node build.mjs OUTPUT_FOLDER');
  process.exit(64);
}

const bundle = async (entry, options = {}) => {
  const result = await esbuild.build({
    entryPoints: [path.join(here, entry)],
    bundle: true,
    minify: true,
    target: 'es2022',
    logLevel: 'warning',
    write: false,
    ...options,
  });
  return Buffer.from(result.outputFiles[0].contents);
};

// Name and contents of each asset; the hash is of the contents, so a name is never reused for others.
const assets = [
  ['app', '.js', await bundle('src/main.js', { format: 'iife' })],
  ['app', '.css', await bundle('app.css', { loader: { '.css': 'css' } })],
];

fs.mkdirSync(output, { recursive: true });
// The assets of earlier builds go: only what index.html names is served.
const hashed = /^app\.[0-9a-f]{16}\.(js|css)(\.br|\.gz)?$/;
for (const name of fs.readdirSync(output)) {
  if (hashed.test(name) || name === 'app.js' || name === 'app.css') fs.rmSync(path.join(output, name));
}

let index = fs.readFileSync(path.join(here, 'index.html'), 'utf8');
for (const [base, extension, contents] of assets) {
  const hash = crypto.createHash('sha256').update(contents).digest('hex').slice(0, 16);
  const name = `${base}.${hash}${extension}`;
  fs.writeFileSync(path.join(output, name), contents);
  fs.writeFileSync(
    path.join(output, `${name}.br`),
    zlib.brotliCompressSync(contents, {
      params: {
        [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
        [zlib.constants.BROTLI_PARAM_MODE]: zlib.constants.BROTLI_MODE_TEXT,
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: contents.length,
      },
    }),
  );
  fs.writeFileSync(path.join(output, `${name}.gz`), zlib.gzipSync(contents, { level: 9 }));
  const mark = `__QEL_ASSET(${base}${extension})__`;
  if (!index.includes(mark)) throw new Error(`index.html does not name ${mark}`);
  index = index.replaceAll(mark, name);
}
// Written last: a build that stopped halfway leaves no index.html naming assets that are not there.
fs.writeFileSync(path.join(output, 'index.html'), index);
