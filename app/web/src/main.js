// The page: one page state from the server, drawn; every user gesture sent as one journal line through
// the API's one gesture queue, and the state that comes back drawn in its place. The page keeps nothing
// of the model beyond the last state, and beside it only what it tells the user: the last refusal (until
// a gesture succeeds), what a key did, and lasting notices (the server gone, the session ended elsewhere).

import { currentState, getBinary, getGeometryLines, getScene, onState, openState, pollState, postGesture, requestsPending } from './api.js';
import { DialogView, isInsensitive } from './dialog.js';
import { activateGesture, clickGesture, editGesture, menuGesture, pickGesture, selectGesture } from './gesture.js';
import { installSplitter } from './layout.js';
import { isAnnotationLine } from './lines.js';
import { contains, count, selectionOf, toggled, withRange } from './selection.js';
import { drawEnded, drawFeedback, drawMessages, drawNotices, drawPrompt, drawStatus } from './status.js';
import { installTestHook } from './test-hook.js';
import { findNode, listOf } from './tree.js';
import { frameSelection, Viewer } from './viewer.js';
import { lostText, SessionWork } from './work.js';

const $ = (id) => document.getElementById(id);
const VIEWER_HINT = $('viewer-hint').textContent;
const POLL_MS = 1000;
const REMOVE = 'TPSMCXEditionRemove';
const ESCAPE_AGAIN_MS = 4000; // a second Escape this soon after the warning cancels the command

// The tab's own storage, where the page keeps what it counted of the session's work across a reload.
function tabStorage() {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

const page = {
  state: null, // the state drawn
  anchor: null, // the line a Shift-click or Shift-arrow extends from
  renderedRevision: null, // the revision whose list and 3D view are drawn
  errors: [],
  feedback: null, // {kind, text}: a refusal, kept until a gesture succeeds; or what a key did
  offline: null, // {kind, text}: the server gone or the session ended elsewhere; it lasts
  lastAnswer: null, // when the server last answered
  ownEnd: false, // this page sent the gesture that ended the command
  endedByEscape: false,
  sceneLoaded: false,
  firstRowAt: null, // performance.now() when the first lines were drawn
  renderWaiters: [], // resolved with the revision each time a state is drawn
  work: new SessionWork(tabStorage(), `qelhost-work:${new URLSearchParams(window.location.search).get('token') || ''}`),
  escapeWarning: null, // {feedback, at}: the warning the first Escape in the pick gave, while it is shown
};

// The dialog's widget tree: its window, null when the command has no dialog.
const treeOf = (state) => (state ? state.window : null);
const menuOf = (state) => findNode(treeOf(state), (node) => node.type === 'ContextualMenu' && node.open);
const awaitsPick = (state) =>
  Boolean(state && (state.state && state.state.awaitsPick !== undefined ? state.state.awaitsPick : isInsensitive(state.sensitivity)));
// After a failed save OK can be pressed again: the command ended with OK and nothing was written.
const unsavedOK = (state) => Boolean(state && state.ended && state.ended.by === 'OK' && !state.ended.saved);
const menuIsOpen = () => !$('menu-layer').hidden;

// Says what a key did or what went wrong, until something else is said (null: nothing).
function say(kind, text) {
  page.feedback = kind ? { kind, text } : null;
  drawFeedback(page.feedback);
}

function noteError(error) {
  const text = error && error.message ? error.message : String(error);
  page.errors.push(text);
  return text;
}

// An error that is no gesture's (a block of lines that could not be fetched, the mesh): said, kept.
function showError(error, { quiet = false } = {}) {
  const text = noteError(error);
  if (!quiet) say('error', text);
  if (error && error.unreachable) goOffline();
}

function goOffline() {
  if (page.offline || (page.state && page.state.ended && !unsavedOK(page.state))) return;
  const since = page.lastAnswer ? page.lastAnswer.toLocaleTimeString() : 'the page opened';
  page.offline = {
    kind: 'unreachable',
    text: `The server is not reachable: nothing was saved since ${since}, when it last answered. Start qelhost serve again to go on.`,
  };
  drawPanel();
}

// Gestures go out one at a time, in the order the user made them, each built from the state that is
// current when its turn comes (null: nothing to send).
function send(gesture) {
  if (page.offline) return Promise.resolve(null);
  return postGesture(gesture);
}

const sameRanges = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const list = () => dialog.list();

const handlers = {
  select(line, { ctrl, shift }) {
    if (awaitsPick(page.state)) return;
    send((state) => {
      const current = selectionOf(state);
      let next;
      if (shift) {
        const anchor = page.anchor ?? (current.length ? current[0][0] : line);
        next = withRange(ctrl ? current : [], anchor, line);
      } else {
        page.anchor = line;
        next = ctrl ? toggled(current, line) : [[line, line]];
      }
      // A click on the only selected line changes nothing; it is not sent.
      return sameRanges(next, current) && !menuIsOpen() ? null : selectGesture(next);
    });
  },
  selectAll() {
    send((state) => {
      const lines = listOf(state) ? listOf(state).lineCount : 0;
      if (!lines) return null;
      page.anchor = 0;
      return sameRanges(selectionOf(state), [[0, lines - 1]]) ? null : selectGesture([[0, lines - 1]]);
    });
  },
  menu(line, x, y) {
    dialog.menuAnchor = { line, x, y };
    send(menuGesture(line));
  },
  // A double-click: the module's activation of the selection in that column; where it opens no name for
  // editing, the 3D view frames the selection.
  activate(line, column) {
    send((state) => (selectionOf(state).length ? activateGesture(column) : null)).then((state) => {
      if (state && !state.ended && !(listOf(state) && listOf(state).editing)) frameSelection();
    });
  },
  commit(text) {
    // The name as it was, to tell a rename from a commit of the same name.
    const view = list();
    const editing = view && view.node ? view.node.editing : null;
    const cells = editing ? view.cellsOf(editing.line) : null;
    const before = cells && cells[editing.column] ? cells[editing.column].text : null;
    send(editGesture(text)).then((state) => {
      if (state && text !== before) page.work.renamed();
    });
  },
  cancel() {
    send('cancel-edit');
  },
  menuItem(name) {
    send(clickGesture(name));
  },
  closeMenu() {
    send((state) => (menuOf(state) ? 'close-menu' : null));
  },
  pick(part) {
    send(pickGesture(part));
  },
  // A click on no part while the command waits for one.
  pickNothing() {
    const twice = lostText(page.work.stake(page.state)) ? ' twice' : '';
    say('info', `Nothing to pick there: click a part in the 3D view, or press Escape${twice} to cancel the command.`);
  },
  // A click in 3D outside the pick: the annotations whose geometry is there are selected (Ctrl: added), as
  // the journal's own select; nothing there clears the selection.
  clickModel({ geometryId, partId, ctrl }) {
    let reveal = null;
    let remark = '';
    send(async (state) => {
      const current = selectionOf(state);
      const clear = () => (ctrl || !current.length ? null : selectGesture([]));
      if (!geometryId) {
        if (partId) remark = `No annotation's geometry is here (part ${partId})`;
        return clear();
      }
      const { annotationLines } = await getGeometryLines(geometryId);
      if (!annotationLines.length) {
        remark = `No annotation holds ${geometryId}`;
        return clear();
      }
      reveal = annotationLines[0][0];
      page.anchor = reveal;
      const next = ctrl ? annotationLines.reduce((ranges, [a, b]) => withRange(ranges, a, b), current) : annotationLines;
      return sameRanges(next, current) ? null : selectGesture(next);
    }).then(() => {
      // Said once the state it leads to is drawn (a new highlight takes the view's last remark away).
      if (viewer) viewer.note(remark);
      if (reveal !== null && list()) {
        list().setFocusLine(reveal);
        list().ensureVisible(reveal);
      }
    });
  },
  // The keys of the list beyond moving and selecting.
  key(event, line) {
    if (awaitsPick(page.state) || page.offline) return;
    const ctrl = event.ctrlKey || event.metaKey;
    if (ctrl && (event.key === 'a' || event.key === 'A')) {
      event.preventDefault();
      handlers.selectAll();
    } else if (line === null) {
      return;
    } else if (event.key === 'Delete' && !ctrl) {
      event.preventDefault();
      removeByMenu(line);
    } else if ((event.key === 'F2' || event.key === 'Enter') && !ctrl) {
      event.preventDefault();
      rename(line);
    } else if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const anchor = list().anchorOf(line);
      handlers.menu(line, anchor.x, anchor.y);
    }
  },
  error: showError,
};

// The line Delete opens the menu on: the focused line when the menu acts on it, else an annotation line
// of the selection (a geometry line's menu offers no Remove, though the selection holds annotations).
function removalLine(selection, focused) {
  const view = list();
  const annotation = (line) => isAnnotationLine(view.cellsOf(line));
  const focusedChosen = !selection.length || contains(selection, focused);
  if (focusedChosen && annotation(focused)) return focused;
  for (const [first, last] of selection) {
    // Only lines the page has read can be told; the first annotation line comes within a group or two.
    for (let line = first; line <= Math.min(last, first + 512); ++line) if (annotation(line)) return line;
  }
  return focusedChosen ? focused : selection[0][0];
}

// Delete removes through the module's own path, as a person does with the mouse: the contextual menu on
// a line the menu acts on (one of the selection, so that the menu acts on the selection), then its Remove.
function removeByMenu(focused) {
  let target = focused;
  send((state) => {
    target = removalLine(selectionOf(state), focused);
    const anchor = list().anchorOf(target);
    dialog.menuAnchor = { line: target, ...anchor };
    return menuGesture(target);
  });
  let offered = true;
  send((state) => {
    const menu = menuOf(state);
    if (!menu) return null;
    offered = (menu.children || []).some((item) => item.name === REMOVE);
    return offered ? clickGesture(REMOVE) : 'close-menu';
  }).then((state) => {
    if (state && !offered) {
      say('info', `Delete: line ${target} is no annotation line, and its menu offers no Remove. Delete removes the annotation of an annotation line.`);
    }
  });
}

// F2 or Enter: the name of the line opened for editing (the line selected first when it is not).
function rename(line) {
  send((state) => (contains(selectionOf(state), line) ? null : selectGesture([[line, line]])));
  send((state) => (selectionOf(state).length ? activateGesture(2) : null));
}

// Escape in the pick of a part ends the command with Cancel, as the prompt says. While Cancel would lose
// work of the session, the first Escape says what and a second, soon after, cancels: a key pressed by habit
// to leave a mode must not throw a session's work away. A key held down confirms nothing.
function escapeThePick(state, event) {
  const lost = lostText(page.work.stake(state));
  const warning = page.escapeWarning;
  const confirmed = warning && page.feedback === warning.feedback && performance.now() - warning.at < ESCAPE_AGAIN_MS;
  if (lost && !confirmed) {
    if (event.repeat) return;
    say('warning', `Press Esc again to cancel the command: ${lost} would be lost.`);
    const shown = { feedback: page.feedback, at: performance.now() };
    page.escapeWarning = shown;
    // Once a second Escape no longer cancels, the warning no longer says so.
    setTimeout(() => {
      if (page.escapeWarning !== shown) return;
      page.escapeWarning = null;
      if (page.feedback === shown.feedback) say(null);
    }, ESCAPE_AGAIN_MS);
    return;
  }
  if (lost && event.repeat) return;
  page.escapeWarning = null;
  page.endedByEscape = true;
  send('cancel').then((next) => {
    if (!next) page.endedByEscape = false;
  });
}

// Escape leaves what is open, innermost first: the menu (its own keys), the name being edited (the
// editor's), the pick of a part (Cancel ends the command, as the prompt says), the selection.
function escape(event) {
  const state = page.state;
  if (!state || state.ended || page.offline) return;
  if (menuIsOpen()) {
    handlers.closeMenu();
  } else if (awaitsPick(state)) {
    escapeThePick(state, event);
  } else if (selectionOf(state).length) {
    send('select').then((next) => {
      if (next) say('info', 'Escape cleared the selection.');
    });
  }
}

const dialog = new DialogView($('dialog'), $('menu-layer'), handlers);
let viewer = null; // made once the list is drawn: the list does not wait for the 3D view

// What the 3D view says about the selection: how many lines, and whether every selected annotation line the
// page has read is outdated.
function selectionContext(listNode) {
  const selection = (listNode && listNode.selection) || [];
  const view = dialog.list();
  let annotations = 0;
  let outdated = 0;
  for (const [first, last] of selection) {
    for (let line = first; line <= Math.min(last, first + 200); ++line) {
      const cells = view ? view.cellsOf(line) : null;
      if (!isAnnotationLine(cells)) continue;
      annotations += 1;
      if (cells[3] && cells[3].text !== '' && !cells[3].icon) outdated += 1;
    }
  }
  return { selected: count(selection), outdated: annotations > 0 && outdated === annotations };
}

// The panel beside the dialog: notices, prompt, status, feedback, messages, buttons, the end.
function drawPanel() {
  const state = page.state;
  if (!state) return;
  const pick = awaitsPick(state);
  const offline = Boolean(page.offline);
  $('panel').classList.toggle('insensitive', pick);
  $('panel').classList.toggle('offline', offline);
  dialog.root.inert = offline;
  const notices = [];
  if (page.offline) notices.push(page.offline);
  for (const alert of state.alerts || []) notices.push({ kind: alert.kind || 'alert', text: alert.text });
  drawNotices(notices);
  drawPrompt(pick, state.state && state.state.message, VIEWER_HINT, pick ? lostText(page.work.stake(state)) : '');
  const listNode = listOf(state);
  const selected = listNode ? count(listNode.selection || []) : 0;
  drawStatus({
    message: (state.state && state.state.message) || (state.ended ? `The command ended with ${state.ended.by}` : ''),
    lines: listNode ? listNode.lineCount : null,
    selected,
    unit: state.unit || null,
    removals: state.removals,
  });
  drawFeedback(page.feedback);
  drawMessages(state.messages || []);
  $('ok').disabled = offline || pick || (Boolean(state.ended) && !unsavedOK(state));
  $('cancel').disabled = offline || Boolean(state.ended);
  drawEnded(state.ended, { byEscape: page.endedByEscape, elsewhere: page.offline && page.offline.kind === 'ended-elsewhere' });
}

async function apply(state, how) {
  const { source, error } = how;
  if (error) {
    noteError(error);
    if (error.unreachable) {
      goOffline();
      return;
    }
  } else {
    page.lastAnswer = new Date();
    // The server answers again (a poll after a failure): the notice goes.
    if (page.offline && page.offline.kind === 'unreachable') page.offline = null;
  }
  if (source === 'gesture') page.feedback = null;
  if (source === 'refusal') page.feedback = { kind: 'error', text: error.message };
  const previous = page.state;
  if (source === 'elsewhere') {
    if (state.ended && !page.ownEnd) {
      page.offline = { kind: 'ended-elsewhere', text: `This session was ended in another tab (with ${state.ended.by}): this page can be closed.` };
    } else if (!page.feedback || page.feedback.kind !== 'error') {
      const from = previous ? previous.revision : '?';
      say('info', `Changed in another tab or by another program (revision ${from} → ${state.revision}): the page shows the session as it is now.`);
    }
  }
  if (source === 'gesture' && state.ended) page.ownEnd = true;
  if (source === 'poll' && state === previous && !how.changed) {
    drawPanel();
    return;
  }
  page.work.observe(previous, state, how);
  page.state = state;
  const tree = treeOf(state);
  document.title = `${(tree && tree.text) || 'Connection'} – qelhost`;
  // Once the command has ended the state has no window: the last one drawn stays, under the outcome.
  if (tree || !state.ended) dialog.render(tree);
  // A refused name edit: the editor the user closed comes back, with the name as it is.
  if (source === 'refusal' && dialog.list()) dialog.list().reopenEditor();
  if (viewer) {
    viewer.setPicking(awaitsPick(state));
    viewer.applyHighlight((state.highlighted && state.highlighted.targets) || [], selectionContext(listOf(state)));
  }
  drawPanel();
  const revision = state.revision;
  const drawn = dialog.list() ? dialog.list().whenDrawn() : null;
  await Promise.all([drawn, viewer ? viewer.whenDrawn() : null]);
  if (page.firstRowAt === null && dialog.list() && dialog.list().shownLines().length) page.firstRowAt = performance.now();
  if (page.state === state) {
    page.renderedRevision = revision;
    // What the 3D view says of an outdated selection needs the lines, fetched meanwhile.
    if (viewer) viewer.applyHighlight((state.highlighted && state.highlighted.targets) || [], selectionContext(listOf(state)));
    const waiters = page.renderWaiters;
    page.renderWaiters = [];
    for (const resolve of waiters) resolve(revision);
  }
}

onState(apply);

// Buttons, keys and clicks beside the menu.
$('ok').addEventListener('click', () => send('ok'));
$('cancel').addEventListener('click', () => send('cancel'));
$('menu-layer').addEventListener('mousedown', (event) => {
  if (event.target === $('menu-layer')) handlers.closeMenu();
});
$('menu-layer').addEventListener('contextmenu', (event) => {
  event.preventDefault();
  if (event.target === $('menu-layer')) handlers.closeMenu();
});
document.addEventListener('keydown', (event) => {
  if (event.target instanceof HTMLInputElement || event.defaultPrevented) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    escape(event);
  }
});
installSplitter($('splitter'), $('panel'), $('app'));

// A tab learns of what other tabs and programs did by asking about once a second while it is shown (an
// answer without a body while nothing changed), and at once when it is shown again.
let polling = true;
function poll() {
  const state = page.state;
  if (!polling || !state || document.hidden || requestsPending() > 0) return;
  if (state.ended && !unsavedOK(state)) return;
  pollState();
}
setInterval(poll, POLL_MS);
document.addEventListener('visibilitychange', poll);

installTestHook({
  page,
  dialog,
  viewer: () => viewer,
  setPolling: (on) => {
    polling = on;
  },
});

async function start() {
  // The scene is asked for at once, but the list is drawn without waiting for it.
  const scene = getScene();
  scene.catch(() => {});
  try {
    await openState();
  } catch (error) {
    page.sceneLoaded = true;
    $('viewer-loading').hidden = true;
    showError(error);
    return;
  }
  try {
    viewer = new Viewer($('viewer'), { pick: handlers.pick, pickNothing: handlers.pickNothing, clickModel: handlers.clickModel, error: showError });
    await viewer.load(await scene, getBinary);
  } catch (error) {
    showError(error);
  }
  page.sceneLoaded = true;
  $('viewer-loading').hidden = true;
  const state = currentState();
  if (state) await apply(state, { source: 'poll', changed: true });
}

start();
