// The demo page: one card per road. A button sends the road's request to the
// launcher; the card shows the launcher's answer and the road's progress.
'use strict';

(async () => {
  const roads = await (await fetch('/demo/roads')).json();
  const cards = new Map();
  const events = document.getElementById('events');
  const launcher = document.getElementById('launcher');
  const setLauncher = (state, text) => {
    launcher.dataset.state = state;
    launcher.textContent = text;
  };
  const note = (text) => {
    const item = document.createElement('li');
    item.textContent = `${new Date().toLocaleTimeString()} ${text}`;
    events.appendChild(item);
    events.scrollTop = events.scrollHeight;
  };

  const socket = io(`http://127.0.0.1:${roads.launcherPort}`, { transports: ['websocket'], timeout: 8000 });
  const original = socket.onevent;
  socket.onevent = (packet) => {
    note(JSON.stringify(packet.data));
    original.call(socket, packet);
  };
  socket.on('connected', () => {
    setLauncher('connected', `Connected to the launcher on port ${roads.launcherPort}.`);
    for (const card of cards.values()) card.button.disabled = false;
  });
  socket.on('connect_error', () => setLauncher('refused', 'The launcher does not answer.'));
  socket.on('disconnect', () => setLauncher('waiting', 'The launcher went away; trying again…'));

  // Answers name no road: each answer event goes to the oldest road awaiting it.
  const awaiting = new Map();
  const answerOf = (data) => {
    try {
      const answer = Array.isArray(data) ? data[0] : data;
      return (typeof answer === 'string' ? JSON.parse(answer) : answer).result;
    } catch (e) {
      return String(data);
    }
  };

  const template = document.getElementById('road');
  for (const road of roads.list) {
    const node = template.content.firstElementChild.cloneNode(true);
    node.id = road.id;
    node.querySelector('h2').textContent = road.title;
    node.querySelector('.asked').textContent = road.asked;
    const button = node.querySelector('button');
    button.textContent = road.button;
    const card = { node, button, answer: node.querySelector('.answer'), bar: node.querySelector('progress'),
      progress: node.querySelector('.progress') };
    cards.set(road.id, card);
    document.getElementById('roads').appendChild(node);
    button.addEventListener('click', () => {
      node.dataset.state = 'asked';
      card.answer.textContent = `Sent ${road.event}; waiting for the launcher's ${road.answer}…`;
      if (!awaiting.has(road.answer)) awaiting.set(road.answer, []);
      awaiting.get(road.answer).push(road.id);
      socket.emit(road.event, road.request);
    });
    if (!socket.hasListeners(road.answer)) {
      socket.on(road.answer, (data) => {
        const id = (awaiting.get(road.answer) || []).shift();
        if (!id) return;
        const result = answerOf(data);
        const target = cards.get(id);
        target.answer.textContent = `The launcher answered: ${result}`;
        target.node.dataset.answer = result;
        if (result !== 'ok') target.node.dataset.state = 'failed';
      });
    }
  }

  const poll = async () => {
    try {
      const figures = await (await fetch('/demo/progress')).json();
      for (const [id, figure] of Object.entries(figures)) {
        const card = cards.get(id);
        if (!card) continue;
        card.bar.max = figure.total || 1;
        card.bar.value = figure.done || 0;
        card.progress.textContent = figure.text;
        if (figure.state === 'done' || figure.state === 'failed') card.node.dataset.state = figure.state;
      }
    } catch (e) {
      // The demo is stopping.
    }
    setTimeout(poll, 500);
  };
  poll();
})();
