// What the tests read of the page, as `window.qelTest`: the state and the revision drawn, the lines shown,
// the focused line, what the 3D view lit and says, where a part can be clicked, when the first row was
// drawn; and what they do: wait for the page to be idle, poll, stop polling, drive the 3D view's camera.

import { pollState, requestsPending, settled } from './api.js';

// page: the page's own facts; dialog: its DialogView; viewer(): its 3D view, null until made.
export function installTestHook({ page, dialog, viewer: current, setPolling }) {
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
