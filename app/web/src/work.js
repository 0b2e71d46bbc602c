// What the session holds that Cancel would lose, as far as the page can tell: the removals waiting for OK
// (the state counts them, whoever made them), the renames this page made, the picks that generated
// dimensions, and changes of the list's lines it did not make and cannot name (made in another tab, or
// before this page was loaded). Escape in the pick of a part asks to be pressed again while any of it is
// at stake. The page's own count is kept for the tab's session, so that a reload does not forget it.

import { listOf } from './tree.js';

const linesRevisionOf = (state) => {
  const list = listOf(state);
  return list ? list.linesRevision : null;
};
const removalsOf = (state) => (state && state.removals ? state.removals.count : 0);
const awaitsPickOf = (state) => Boolean(state && state.state && state.state.awaitsPick);

const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

// "a", "a and b", "a, b and c".
function joined(parts) {
  if (parts.length < 2) return parts.join('');
  return `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

// What would be lost, in words ("2 removals and 1 rename"); '' when nothing would.
// stake: {removals, renames, generations, elsewhere}
export function lostText({ removals = 0, renames = 0, generations = 0, elsewhere = false }) {
  const parts = [];
  if (removals) parts.push(plural(removals, 'removal', 'removals'));
  if (renames) parts.push(plural(renames, 'rename', 'renames'));
  if (generations) parts.push(plural(generations, 'generation of dimensions', 'generations of dimensions'));
  if (elsewhere) parts.push(parts.length ? 'other changes to the list' : 'changes to the list');
  return joined(parts);
}

export class SessionWork {
  // storage: a Storage (the tab's sessionStorage) or null; key: this session's own key in it.
  constructor(storage, key) {
    this.storage = storage;
    this.key = key;
    this.renames = 0;
    this.generations = 0;
    this.elsewhere = false;
    this.linesRevision = null; // of the last state seen
  }

  // Takes each state the page is given, with what brought it (api.js's `how`), and the state before it.
  observe(previous, state, how) {
    if (!state || state.ended) return;
    const linesRevision = linesRevisionOf(state);
    if (!previous) {
      this.restore(linesRevision, removalsOf(state));
    } else {
      // The only way out of the pick but Cancel is a part picked: its dimensions were generated.
      if (awaitsPickOf(previous) && !awaitsPickOf(state)) this.generations += 1;
      const linesChanged = linesRevision !== linesRevisionOf(previous);
      // A removal says itself in the count (what else changed with it cannot be told, but the page asks
      // again anyway); this page's renames are counted as they are taken (renamed).
      const explained = removalsOf(state) > removalsOf(previous) || (how.source === 'gesture' && /^edit /.test(how.gesture || ''));
      if (linesChanged && !explained) this.elsewhere = true;
    }
    this.linesRevision = linesRevision;
    this.save();
  }

  // This page's rename was taken, and changed the name.
  renamed() {
    this.renames += 1;
    this.save();
  }

  // What Cancel would lose now.
  stake(state) {
    return { removals: removalsOf(state), renames: this.renames, generations: this.generations, elsewhere: this.elsewhere };
  }

  // On opening: the count kept for this session by the tab; changes of the lines since it was kept (or
  // since the command opened) are said as such. Where removals wait the page asks again anyway, and what
  // else changed cannot be told from them.
  restore(linesRevision, removals) {
    let kept = null;
    try {
      kept = this.storage ? JSON.parse(this.storage.getItem(this.key) || 'null') : null;
    } catch {
      kept = null;
    }
    if (kept && typeof kept === 'object') {
      this.renames = Number(kept.renames) || 0;
      this.generations = Number(kept.generations) || 0;
      this.elsewhere = Boolean(kept.elsewhere) || (kept.linesRevision !== linesRevision && !removals);
    } else {
      this.elsewhere = Boolean(linesRevision) && !removals;
    }
  }

  save() {
    if (!this.storage) return;
    const kept = { renames: this.renames, generations: this.generations, elsewhere: this.elsewhere, linesRevision: this.linesRevision };
    try {
      this.storage.setItem(this.key, JSON.stringify(kept));
    } catch {
      // a storage that is full or refused: the count lasts as long as the page
    }
  }
}
