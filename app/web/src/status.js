// What the task panel says around the dialog, drawn from the page state and what the page knows beside
// it: lasting notices (the server gone, the session ended in another tab, the server's own alerts), the
// pick prompt, the status (the state's message, the counts, the removals waiting for OK), the answer to
// the last gesture that failed or what a key did, the messages of the last gesture, and how it ended.

const $ = (id) => document.getElementById(id);

const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

// notices: [{kind, text}] shown until they go; the state's alerts among them.
export function drawNotices(notices) {
  const box = $('notices');
  box.replaceChildren(
    ...notices.map(({ kind, text }) => {
      const item = document.createElement('div');
      item.className = `notice notice-${kind}`;
      item.dataset.kind = kind;
      item.textContent = text;
      return item;
    }),
  );
  box.hidden = notices.length === 0;
}

// The prompt of the pick in 3D, and the 3D view marked for it. lost: what Cancel would lose, in words ('' for
// nothing), when Escape must then be pressed twice.
export function drawPrompt(awaitsPick, message, idleHint, lost = '') {
  $('prompt').hidden = !awaitsPick;
  $('viewer').classList.toggle('awaiting-pick', awaitsPick);
  const prompt = message || 'Pick a part in the 3D view';
  $('prompt-text').textContent = prompt;
  const esc = document.createElement('kbd');
  esc.textContent = 'Esc';
  $('prompt-hint').replaceChildren(
    'Click the part in the 3D view. ',
    esc,
    lost ? ` twice or Cancel ends the command without saving: ${lost} would be lost.` : ' or Cancel ends the command without saving.',
  );
  const cancels = lost ? 'Esc twice cancels the command' : 'Esc cancels the command';
  $('viewer-hint').textContent = awaitsPick ? `${prompt}: click it here (${cancels})` : idleHint;
}

// facts: {message, lines, selected, unit, removals: {count, names}}
export function drawStatus(facts) {
  $('status-message').textContent = facts.message;
  const parts = [];
  if (facts.lines !== null) parts.push(plural(facts.lines, 'line', 'lines'));
  if (facts.selected) parts.push(`${facts.selected} selected`);
  if (facts.unit) parts.push(`values in ${facts.unit}`);
  $('status-detail').textContent = parts.join(' · ');
  const removals = $('status-removals');
  const count = facts.removals ? facts.removals.count : 0;
  removals.hidden = count === 0;
  removals.textContent = count
    ? `${plural(count, 'annotation', 'annotations')} will be removed when you press OK (Cancel keeps ${count === 1 ? 'it' : 'them'})`
    : '';
  removals.title = count ? facts.removals.names.join('\n') + (facts.removals.names.length < count ? '\n…' : '') : '';
}

// feedback: {kind: 'error' | 'warning' | 'info', text} or null.
export function drawFeedback(feedback) {
  const box = $('feedback');
  box.hidden = !feedback;
  box.className = feedback ? `feedback-${feedback.kind}` : '';
  box.setAttribute('role', feedback && feedback.kind !== 'info' ? 'alert' : 'status');
  $('feedback-text').textContent = feedback ? feedback.text : '';
}

export function drawMessages(messages) {
  const box = $('messages');
  box.replaceChildren(
    ...messages.map((text) => {
      const item = document.createElement('li');
      item.textContent = text;
      if (/^(warning|error)\b/i.test(text)) item.className = /^error/i.test(text) ? 'error' : 'warning';
      return item;
    }),
  );
  box.hidden = messages.length === 0;
}

// ended: the state's `ended`; how: {byEscape, elsewhere}.
export function drawEnded(ended, how = {}) {
  const box = $('ended');
  box.hidden = !ended;
  if (!ended) return;
  const unsaved = ended.by === 'OK' && !ended.saved;
  let saved = ended.saved ? `Saved ${ended.saved}${ended.bytes != null ? ` (${ended.bytes} bytes)` : ''}.` : 'Nothing was saved.';
  if (unsaved) saved = 'The document was not saved: mend what the notice says and press OK to save it again.';
  let title = `The command ended with ${ended.by}.`;
  if (how.byEscape) title = 'Escape cancelled the command.';
  if (how.elsewhere) title = `The command was ended with ${ended.by} in another tab.`;
  $('ended-title').textContent = title;
  $('ended-saved').textContent = saved;
  $('ended-close').hidden = unsaved;
}
