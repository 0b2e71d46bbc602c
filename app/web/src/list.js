// The multi-column list, virtualized: only the lines in view are in the DOM, and only they are fetched
// from the server, by blocks of lines, for the list's current lines revision. It is a grid for assistive
// technology (rows, column headers, aria-selected) with a focused line of its own, distinct from the
// selection, that the keyboard moves; its columns can be widened by dragging their titles' edges.

import { getLines } from './api.js';
import { CellEditor } from './cell-editor.js';
import { appendSymbolText, iconElement, iconTitle } from './icons.js';
import { COLUMN_MIN, columnWidth, resetColumnWidth, setColumnWidth } from './layout.js';
import { isAnnotationLine } from './lines.js';
import { contains } from './selection.js';

export const ROW_HEIGHT = 22;
export const BLOCK = 128; // lines fetched together
export const OVERSCAN = 8; // lines drawn above and below the view

// A column is shown when the toolkit's visibility value is its default, 1.
export const columnShown = (column) => column.visibility === undefined || column.visibility === 1;

// The cell of column 3 that holds text but no icon: on an annotation line, the mark that its data is
// outdated (a geometry line always has its joint icon there).
const isWarningCell = (cell, column) => column === 3 && cell.text !== '' && !cell.icon;

// The type icon of an annotation line, named so that lines of one type tell apart where the name is
// what tells them ("Datum A", "Datum B"); other icons keep their title.
function typeIconLabel(icon, name) {
  const title = iconTitle(icon);
  return title && /^Datum/.test(title) && name ? `${title} ${name}` : '';
}

let lists = 0;

export class VirtualList {
  // handlers: select(line, {ctrl, shift}), menu(line, x, y), activate(line, column), commit(text), cancel(),
  // key(event, line): a key the list does not take itself, error(error)
  constructor(handlers) {
    this.handlers = handlers;
    this.node = null;
    this.cache = new Map(); // block start -> lines, for `revision`
    this.pending = new Map(); // block start -> promise
    this.revision = null;
    this.rows = new Map(); // line -> row element
    this.waiters = [];
    this.editor = new CellEditor(this, ROW_HEIGHT);
    this.focusLine = null; // the line the keyboard is on, drawn apart from the selection
    this.id = `list${(lists += 1)}`;

    this.element = document.createElement('div');
    this.element.className = 'multilist';
    this.element.tabIndex = 0;
    this.element.setAttribute('role', 'grid');
    this.element.setAttribute('aria-multiselectable', 'true');
    this.header = document.createElement('div');
    this.header.className = 'list-header';
    this.header.setAttribute('role', 'row');
    this.header.setAttribute('aria-rowindex', '1');
    this.viewport = document.createElement('div');
    this.viewport.className = 'list-viewport';
    this.viewport.setAttribute('role', 'rowgroup');
    this.content = document.createElement('div');
    this.content.className = 'list-content';
    this.content.setAttribute('role', 'presentation');
    this.viewport.append(this.content);
    this.element.append(this.header, this.viewport);

    this.viewport.addEventListener('scroll', () => this.draw());
    new ResizeObserver(() => this.draw()).observe(this.viewport);
    this.content.addEventListener('click', (event) => {
      const line = this.lineOf(event);
      if (line === null) return;
      this.setFocusLine(line);
      this.handlers.select(line, { ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey });
    });
    this.content.addEventListener('dblclick', (event) => {
      const line = this.lineOf(event);
      const cell = event.target.closest('.cell');
      if (line !== null && cell) this.handlers.activate(line, Number(cell.dataset.column));
    });
    this.content.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      const line = this.lineOf(event);
      if (line === null) return;
      this.setFocusLine(line);
      this.handlers.menu(line, event.clientX, event.clientY);
    });
    this.element.addEventListener('keydown', (event) => this.onKey(event));
    // The menu key opens the line's contextual menu (onKey): not the browser's own.
    this.element.addEventListener('contextmenu', (event) => {
      if (event.target === this.element) event.preventDefault();
    });
  }

  lineOf(event) {
    if (event.target.closest('.cell-editor')) return null;
    const row = event.target.closest('.list-row');
    return row && row.dataset.line !== undefined ? Number(row.dataset.line) : null;
  }

  get lineCount() {
    return this.node ? this.node.lineCount : 0;
  }

  // The keys of a list: moving the focused line (and the selection with it, Shift extending it, Ctrl
  // leaving it), Space to select the focused line (Ctrl: add or take it out). The rest goes to the page.
  onKey(event) {
    if (event.target.closest('.cell-editor') || !this.lineCount) return;
    const count = this.lineCount;
    const current = this.focusLine ?? this.firstSelected() ?? -1;
    const page = Math.max(1, Math.floor(this.viewport.clientHeight / ROW_HEIGHT) - 1);
    const moves = {
      ArrowDown: current + 1,
      ArrowUp: current < 0 ? 0 : current - 1,
      PageDown: current + page,
      PageUp: current < 0 ? 0 : current - page,
      Home: 0,
      End: count - 1,
    };
    const ctrl = event.ctrlKey || event.metaKey;
    if (event.key in moves && !event.altKey) {
      event.preventDefault();
      const line = Math.max(0, Math.min(count - 1, moves[event.key]));
      this.setFocusLine(line, { scroll: true });
      if (!ctrl) this.handlers.select(line, { ctrl: false, shift: event.shiftKey });
      return;
    }
    if (event.key === ' ' && !event.altKey) {
      event.preventDefault();
      const line = Math.max(0, current);
      this.setFocusLine(line, { scroll: true });
      this.handlers.select(line, { ctrl, shift: event.shiftKey });
      return;
    }
    this.handlers.key(event, current >= 0 ? current : null);
  }

  firstSelected() {
    const selection = (this.node && this.node.selection) || [];
    return selection.length ? selection[0][0] : null;
  }

  // Moves the keyboard's line; `scroll` brings it into view.
  setFocusLine(line, { scroll = false } = {}) {
    const previous = this.focusLine;
    this.focusLine = line === null ? null : Math.max(0, Math.min(this.lineCount - 1, line));
    if (previous !== null && this.rows.has(previous)) this.rows.get(previous).classList.remove('focused');
    if (scroll && this.focusLine !== null) this.ensureVisible(this.focusLine);
    this.markFocused();
  }

  markFocused() {
    const row = this.focusLine === null ? null : this.rows.get(this.focusLine);
    if (row) {
      row.classList.add('focused');
      this.element.setAttribute('aria-activedescendant', row.id);
    } else {
      this.element.removeAttribute('aria-activedescendant');
    }
  }

  // The point below the focused line's name, where a menu opened from the keyboard goes.
  anchorOf(line) {
    const row = this.rows.get(line);
    const rect = (row || this.viewport).getBoundingClientRect();
    return { x: rect.left + 40, y: row ? rect.bottom : rect.top };
  }

  // Takes the MultiList node of a new page state.
  update(node) {
    const previous = this.node;
    this.node = node;
    this.element.dataset.name = node.name || '';
    this.element.setAttribute('aria-rowcount', String(node.lineCount + 1));
    if (node.linesRevision !== this.revision) {
      this.revision = node.linesRevision;
      this.cache.clear();
      this.pending.clear();
    }
    if (!previous || JSON.stringify(previous.columns) !== JSON.stringify(node.columns)) {
      const columns = node.columns || [];
      this.shown = columns.map((column, index) => ({ ...column, index })).filter(columnShown);
      this.element.setAttribute('aria-colcount', String(this.shown.length));
      this.drawHeader();
    }
    if (this.focusLine !== null && this.focusLine >= node.lineCount) {
      this.focusLine = node.lineCount ? node.lineCount - 1 : null;
    }
    this.content.style.height = `${node.lineCount * ROW_HEIGHT}px`;
    const minimum = Math.max(1, node.visibleLineCount || 1);
    this.viewport.style.minHeight = `${minimum * ROW_HEIGHT}px`;
    this.draw();
    this.placeEditor();
  }

  // The text widths are in characters; the columns share the space in proportion to them, but for the
  // ones widened by hand (in pixels). The last column takes what is left.
  columnTemplate() {
    return this.shown
      .map((column, position) => {
        const width = column.width == null ? 3 : Math.max(1, column.width);
        const set = columnWidth(column.index);
        if (set !== null) return position === this.shown.length - 1 ? `minmax(${set}px, 1fr)` : `${set}px`;
        return `minmax(calc(${width}ch + 28px), ${width}fr)`;
      })
      .join(' ');
  }

  drawHeader() {
    this.element.style.setProperty('--columns', this.columnTemplate());
    this.header.replaceChildren(
      ...this.shown.map((column, position) => {
        const title = document.createElement('div');
        title.className = 'column-title';
        title.dataset.column = column.index;
        title.setAttribute('role', 'columnheader');
        title.setAttribute('aria-colindex', String(position + 1));
        const text = document.createElement('span');
        text.className = 'column-title-text';
        text.textContent = column.title;
        title.append(text);
        if (position < this.shown.length - 1) title.append(this.resizer(column, title));
        return title;
      }),
    );
  }

  // The edge of a column's title: dragged to widen or narrow the column, double-clicked to give it its
  // width back.
  resizer(column, title) {
    const handle = document.createElement('div');
    handle.className = 'column-resizer';
    handle.title = `Drag to resize the column ${column.title.trim() || column.index}`;
    let drag = null;
    handle.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      event.stopPropagation();
      handle.setPointerCapture(event.pointerId);
      drag = { x: event.clientX, width: title.getBoundingClientRect().width };
      handle.classList.add('dragging');
    });
    const widthAt = (event) => Math.max(COLUMN_MIN, drag.width + event.clientX - drag.x);
    handle.addEventListener('pointermove', (event) => {
      if (!drag) return;
      setColumnWidth(column.index, widthAt(event));
      this.element.style.setProperty('--columns', this.columnTemplate());
    });
    const end = (event) => {
      if (!drag) return;
      setColumnWidth(column.index, widthAt(event));
      drag = null;
      handle.classList.remove('dragging');
      this.element.style.setProperty('--columns', this.columnTemplate());
      this.placeEditor(true);
    };
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
    handle.addEventListener('dblclick', (event) => {
      event.stopPropagation();
      resetColumnWidth(column.index);
      this.element.style.setProperty('--columns', this.columnTemplate());
    });
    return handle;
  }

  // The lines in view, overscan included.
  range() {
    const count = this.node ? this.node.lineCount : 0;
    const top = this.viewport.scrollTop;
    const height = this.viewport.clientHeight || ROW_HEIGHT * 6;
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(count - 1, Math.ceil((top + height) / ROW_HEIGHT) + OVERSCAN);
    return [first, last];
  }

  cellsOf(line) {
    const start = line - (line % BLOCK);
    const block = this.cache.get(start);
    return block ? block[line - start] : undefined;
  }

  fetch(first, last) {
    for (let start = first - (first % BLOCK); start <= last; start += BLOCK) {
      if (this.cache.has(start) || this.pending.has(start)) continue;
      const revision = this.revision;
      const count = Math.min(BLOCK, this.node.lineCount - start);
      const promise = getLines(start, count)
        .then((answer) => {
          if (revision !== this.revision) return;
          this.pending.delete(start);
          // Lines of another revision belong to a state this page has not seen yet: the state that
          // comes with them asks again.
          if (answer.linesRevision !== revision) return;
          // A geometry line's cells carry the ids of the geometry it shows, for its tooltip.
          this.cache.set(start, answer.lines.map((line) => Object.assign(line.cells, { geometry: line.geometry || [] })));
          this.draw();
          this.placeEditor();
        })
        .catch((error) => {
          if (revision === this.revision) this.pending.delete(start);
          this.handlers.error(error);
        });
      this.pending.set(start, promise);
    }
  }

  draw() {
    if (!this.node) return;
    const [first, last] = this.range();
    if (last >= first) this.fetch(first, last);
    const selection = this.node.selection || [];
    const contextual = this.node.contextualLine;
    for (const [line, row] of this.rows) {
      if (line < first || line > last) {
        row.remove();
        this.rows.delete(line);
      }
    }
    for (let line = first; line <= last; ++line) {
      let row = this.rows.get(line);
      if (!row) {
        row = document.createElement('div');
        row.className = 'list-row';
        row.id = `${this.id}-row-${line}`;
        row.dataset.line = line;
        row.setAttribute('role', 'row');
        row.setAttribute('aria-rowindex', String(line + 2));
        row.style.transform = `translateY(${line * ROW_HEIGHT}px)`;
        this.content.append(row);
        this.rows.set(line, row);
      }
      const cells = this.cellsOf(line);
      const key = cells ? this.revision : null;
      if (row.drawnRevision !== key || row.drawnColumns !== this.shown) {
        this.drawRow(row, cells);
        row.drawnRevision = key;
        row.drawnColumns = this.shown;
      }
      const selected = contains(selection, line);
      row.classList.toggle('selected', selected);
      row.setAttribute('aria-selected', String(selected));
      row.classList.toggle('contextual', line === contextual);
      row.classList.toggle('focused', line === this.focusLine);
    }
    this.markFocused();
    if (this.isComplete()) this.resolveWaiters();
  }

  drawRow(row, cells) {
    row.classList.toggle('loading', !cells);
    const name = cells && cells[2] ? cells[2].text : '';
    row.classList.toggle('annotation-line', isAnnotationLine(cells));
    row.replaceChildren(
      ...this.shown.map((column, position) => {
        const cell = document.createElement('div');
        cell.className = 'cell';
        cell.dataset.column = column.index;
        cell.setAttribute('role', 'gridcell');
        cell.setAttribute('aria-colindex', String(position + 1));
        const content = cells ? cells[column.index] : undefined;
        if (content) {
          if (content.icon) cell.append(iconElement(content.icon, column.index === 1 ? typeIconLabel(content.icon, name) : ''));
          if (content.text !== '') {
            const text = document.createElement('span');
            text.className = 'cell-text';
            appendSymbolText(text, content.text);
            cell.append(text);
            cell.title = content.text;
          }
          const geometry = cells.geometry || [];
          if (column.index === 3 && !isAnnotationLine(cells) && geometry.length) {
            // The name says "Plane" where the document gives no alias: the id tells which one.
            cell.title = `${content.text} — ${geometry.join(', ')}`;
            cell.dataset.geometry = geometry.join(' ');
          }
          if (isWarningCell(content, column.index)) cell.classList.add('warning');
        }
        return cell;
      }),
    );
  }

  isComplete() {
    if (!this.node) return false;
    const [first, last] = this.range();
    for (let start = first - (first % BLOCK); start <= last; start += BLOCK) {
      if (last >= first && !this.cache.has(start)) return false;
    }
    return true;
  }

  resolveWaiters() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const resolve of waiters) resolve();
  }

  // Resolves once every line in view is drawn for the current revision.
  whenDrawn() {
    if (this.isComplete()) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  // The in-place editor over the cell the state says is being edited (`again`: placed anew, as after a
  // column was resized).
  placeEditor(again = false) {
    this.editor.place(again);
  }

  // The editor closed by a commit or Escape that the server refused: opened again over the same cell.
  reopenEditor() {
    this.editor.reopen();
  }

  // The row element of a line, when it is drawn (for the contextual menu's place).
  rowElement(line) {
    return this.rows.get(line) || null;
  }

  // What the list shows: the lines drawn, with their cells as the server gave them.
  shownLines() {
    const lines = [];
    const [first, last] = this.range();
    const selection = (this.node && this.node.selection) || [];
    for (let line = first; line <= last; ++line) {
      const cells = this.cellsOf(line);
      if (!cells) continue;
      const row = this.rows.get(line);
      lines.push({
        line,
        cells: cells.map((cell) => ({ text: cell.text, icon: cell.icon || '' })),
        geometry: cells.geometry || [],
        drawnIcons: row ? [...row.querySelectorAll('.icon-box')].map((box) => box.dataset.icon) : [],
        selected: contains(selection, line),
        contextual: line === this.node.contextualLine,
        focused: line === this.focusLine,
      });
    }
    return lines;
  }

  ensureVisible(line) {
    const top = line * ROW_HEIGHT;
    if (top < this.viewport.scrollTop) this.viewport.scrollTop = top;
    else if (top + ROW_HEIGHT > this.viewport.scrollTop + this.viewport.clientHeight) {
      this.viewport.scrollTop = top + ROW_HEIGHT - this.viewport.clientHeight;
    }
    this.draw();
  }

  scrollToLine(line) {
    this.viewport.scrollTop = Math.max(0, line * ROW_HEIGHT - ROW_HEIGHT);
    this.draw();
  }
}
