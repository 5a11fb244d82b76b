// A static server for the tests: each folder of `roots` under /<name>/ on 127.0.0.1 at a free
// port, with the types a browser needs (.wasm as application/wasm) and any `headers` more.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.png': 'image/png', '.wav': 'audio/wav', '.json': 'application/json',
};

function serve(roots, headers = {}) {
  const server = http.createServer((request, response) => {
    const [name, ...rest] = decodeURIComponent(request.url.split('?')[0]).replace(/^\/+/, '').split('/');
    const root = roots[name];
    const file = root && path.resolve(root, rest.join('/'));
    if (!file || !file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                              'Cache-Control': 'no-store', ...headers });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

module.exports = { serve };
