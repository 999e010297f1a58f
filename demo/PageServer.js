// The stand-in of the service's pages on http://localhost:8000: the demo page, its
// script, socket.io-client 2.5.0 as the pages load it, the three requests enciphered
// with the launcher's key as the service's server does it, and the roads' progress
// read off the disk.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const PORT = 8000;
const ORIGINS = [`http://localhost:${PORT}`, `http://127.0.0.1:${PORT}`];
const PAGE_FOLDER = path.join(__dirname, 'page');
const STATIC = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/demo.js': ['demo.js', 'application/javascript; charset=utf-8'],
  '/demo.css': ['demo.css', 'text/css; charset=utf-8'],
};

function socketIoBundle() {
  return fs.readFileSync(path.join(path.dirname(require.resolve('socket.io-client')), '..', 'dist', 'socket.io.js'));
}

class PageServer {
  // roads(): what the page may ask, progress(): the roads' figures now.
  static async start({ roads, progress }) {
    const server = new PageServer(roads, progress);
    await server.listen();
    return server;
  }

  constructor(roads, progress) {
    this.roads = roads;
    this.progress = progress;
    this.bundle = socketIoBundle();
    this.servers = [];
  }

  handle(req, res) {
    const url = new URL(req.url, `http://localhost:${PORT}`);
    const send = (status, type, body) => {
      res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
      res.end(body);
    };
    if (req.method !== 'GET') return send(405, 'text/plain', 'GET only\n');
    if (STATIC[url.pathname]) {
      const [file, type] = STATIC[url.pathname];
      return send(200, type, fs.readFileSync(path.join(PAGE_FOLDER, file)));
    }
    if (url.pathname === '/socket.io.js') return send(200, 'application/javascript', this.bundle);
    if (url.pathname === '/demo/roads') return send(200, 'application/json', JSON.stringify(this.roads()));
    if (url.pathname === '/demo/progress') return send(200, 'application/json', JSON.stringify(this.progress()));
    return send(404, 'text/plain', 'not found\n');
  }

  // On both loopback addresses, since a browser may take localhost for either.
  async listen() {
    const bind = (host) => new Promise((resolve, reject) => {
      const server = http.createServer((req, res) => this.handle(req, res));
      server.once('error', reject);
      server.listen(PORT, host, () => resolve(server));
    });
    try {
      this.servers.push(await bind('127.0.0.1'));
    } catch (e) {
      throw new Error(`the demo page cannot listen on 127.0.0.1:${PORT}: ${e.code || e.message}`);
    }
    try {
      this.servers.push(await bind('::1'));
    } catch (e) {
      // No IPv6 loopback here: localhost is 127.0.0.1 alone.
    }
  }

  get url() {
    return `http://localhost:${PORT}/`;
  }

  stop() {
    for (const server of this.servers) {
      server.closeAllConnections();
      server.close();
    }
  }
}

module.exports = { PageServer, PAGE_ORIGINS: ORIGINS };
