// What the tests read of the page, as `window.qelTest`: the state and the revision drawn, the lines shown,
// the focused line, what the 3D view lit and says, where a part can be clicked, when the first row was
// drawn, what changed between two frames; and what they do: wait for the page to be idle, poll, stop
// polling, drive the 3D view's camera.

import { pollState, requestsPending, settled } from './api.js';

// The pixels of a frame of the 3D view drawn now, read before it is shown.
function readFrame(viewer) {
  viewer.render();
  const gl = viewer.renderer.getContext();
  const data = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
  gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, data);
  return data;
}

// The pixels that differ between two frames, and their mean colour in each: what a change drew.
function frameDifference(before, after) {
  const sums = { before: [0, 0, 0], after: [0, 0, 0] };
  let count = 0;
  for (let i = 0; i < Math.min(before.length, after.length); i += 4) {
    const moved = Math.abs(before[i] - after[i]) + Math.abs(before[i + 1] - after[i + 1]) + Math.abs(before[i + 2] - after[i + 2]);
    if (moved < 24) continue;
    count += 1;
    for (let c = 0; c < 3; ++c) {
      sums.before[c] += before[i + c];
      sums.after[c] += after[i + c];
    }
  }
  const mean = (sum) => sum.map((value) => (count ? Math.round(value / count) : 0));
  return { count, before: mean(sums.before), after: mean(sums.after) };
}

// page: the page's own facts; dialog: its DialogView; viewer(): its 3D view, null until made.
export function installTestHook({ page, dialog, viewer: current, setPolling }) {
  let keptFrame = null;
  window.qelTest = {
    get revision() {
      return page.state ? page.state.revision : null;
    },
    get renderedRevision() {
      return page.renderedRevision;
    },
    get sceneLoaded() {
      return page.sceneLoaded;
    },
    get sceneMode() {
      return current() ? current().mode : 'none';
    },
    get errors() {
      return [...page.errors];
    },
    get firstRowAt() {
      return page.firstRowAt;
    },
    state: () => page.state,
    shownLines: () => (dialog.list() ? dialog.list().shownLines() : []),
    drawnRange: () => (dialog.list() ? dialog.list().range() : null),
    focusLine: () => (dialog.list() ? dialog.list().focusLine : null),
    litGeometry: () => (current() ? current().litGeometry() : []),
    litPixels: () => current().litPixels(),
    litOnScreen: () => current().litOnScreen(),
    pixelAt: (x, y) => current().pixelAt(x, y),
    // Keeps a frame drawn now; then what a frame drawn now changed from it.
    keepFrame: () => {
      keptFrame = readFrame(current());
    },
    frameChange: () => frameDifference(keptFrame, readFrame(current())),
    viewerContext: () => current().contextFacts(),
    viewerWords: () => ({
      lit: current().litLine.hidden ? '' : current().litLine.textContent,
      note: current().noteLine.hidden ? '' : current().noteLine.textContent,
      tooltip: current().tooltip.hidden ? '' : current().tooltip.textContent,
    }),
    get frameCount() {
      return current() ? current().frameCount : 0;
    },
    screenPointOfPart: (id) => (current() ? current().screenPointOf(id) : null),
    screenPointOfGeometry: (id) => (current() ? current().screenPointOf(null, id) : null),
    scrollToLine: (line) => dialog.list() && dialog.list().scrollToLine(line),
    // Resolves once no request is waiting and the last state is drawn, list and 3D view, and the lines in
    // view are drawn (a scroll fetches lines without any gesture).
    async idle() {
      for (;;) {
        await settled();
        if (requestsPending() === 0 && page.state && page.renderedRevision === page.state.revision && page.sceneLoaded) {
          const shown = dialog.list();
          if (!shown) return;
          await shown.whenDrawn();
          if (requestsPending() === 0 && page.renderedRevision === page.state.revision) return;
          continue;
        }
        await Promise.race([new Promise((resolve) => page.renderWaiters.push(resolve)), new Promise((resolve) => setTimeout(resolve, 50))]);
      }
    },
    // Resolves with the revision of the next state drawn.
    nextRender: () => new Promise((resolve) => page.renderWaiters.push(resolve)),
    finishFrame: () => current() && current().finishFrame(),
    frameSelection: () => current().frameSelection(),
    fitAll: () => current().fitAll(),
    timeFrame: () => current().timeFrame(),
    orbitBy: (degrees) => current().orbitBy(degrees),
    zoomBy: (factor) => current().zoomBy(factor),
    // Polls at once, as the timer does (a test need not wait for it); or stops and starts the timer's polls
    // (a test that makes a tab miss a change).
    poll: () => pollState(),
    setPolling: (on) => setPolling(on),
  };
}
