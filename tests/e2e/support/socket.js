// socket.io-client 2.5.0, the pages' own client, over WebSocket only: connects to a
// launcher and waits for its events with a bound.
'use strict';
const io = require('socket.io-client');

const WAIT_MS = 10000;

class PageSocket {
  // Resolves once the launcher's "connected" event arrived; rejects when the
  // connection is refused or nothing comes within the wait.
  static connect(port, { origin } = {}) {
    return new Promise((resolve, reject) => {
      const socket = io(`http://127.0.0.1:${port}`, {
        transports: ['websocket'],
        reconnection: false,
        forceNew: true,
        timeout: WAIT_MS,
        extraHeaders: origin ? { Origin: origin } : undefined,
      });
      const page = new PageSocket(socket);
      const timer = setTimeout(() => {
        socket.close();
        reject(new Error('no "connected" event within the wait'));
      }, WAIT_MS);
      socket.on('connect_error', (error) => {
        clearTimeout(timer);
        socket.close();
        reject(error);
      });
      socket.once('connected', (data) => {
        clearTimeout(timer);
        page.connected = data;
        resolve(page);
      });
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.queues = new Map();
    this.waiters = new Map();
    const original = socket.onevent.bind(socket);
    // Every event the launcher sends, in order, whatever its name.
    socket.onevent = (packet) => {
      const [name, ...args] = packet.data || [];
      this.deliver(name, args.length === 1 ? args[0] : args);
      original(packet);
    };
  }

  deliver(name, data) {
    const waiting = this.waiters.get(name);
    if (waiting && waiting.length) {
      waiting.shift()(data);
      return;
    }
    if (!this.queues.has(name)) this.queues.set(name, []);
    this.queues.get(name).push(data);
  }

  // The next event of this name: its data as sent (the launcher sends a one-element
  // array holding a text).
  next(name, timeoutMs = WAIT_MS) {
    const queued = this.queues.get(name);
    if (queued && queued.length) return Promise.resolve(queued.shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        const list = this.waiters.get(name) || [];
        this.waiters.set(name, list.filter((w) => w !== done));
        reject(new Error(`no "${name}" event within ${timeoutMs} ms`));
      }, timeoutMs);
      const done = (data) => {
        clearTimeout(timer);
        resolve(data);
      };
      if (!this.waiters.has(name)) this.waiters.set(name, []);
      this.waiters.get(name).push(done);
    });
  }

  emit(name, data) {
    // ping and pong are reserved names of this client: the packet is sent directly.
    this.socket.packet({ type: 2, data: data === undefined ? [name] : [name, data] });
  }

  close() {
    this.socket.close();
  }
}

// The value of an answer: the JSON text inside a one-element array (how the launcher
// sends event data), or the value itself.
function answerOf(data) {
  if (Array.isArray(data)) return JSON.parse(data[0]);
  return typeof data === 'string' ? JSON.parse(data) : data;
}

module.exports = { PageSocket, answerOf };
