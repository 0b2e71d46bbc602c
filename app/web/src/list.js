// The multi-column list, virtualized: only the lines in view are in the DOM, and only they are fetched
// from the server, by blocks of lines, for the list's current lines revision.

import { getLines } from './api.js';
import { appendSymbolText, iconElement } from './icons.js';
import { contains } from './selection.js';

export const ROW_HEIGHT = 22;
const BLOCK = 128; // lines fetched together
const OVERSCAN = 8; // lines drawn above and below the view

// A column is shown when the toolkit's visibility value is its default, 1.
export const columnShown = (column) => column.visibility === undefined || column.visibility === 1;

// The cell of column 3 that holds text but no icon: on an annotation line, the mark that its data is
// outdated (a geometry line always has its joint icon there).
const isWarningCell = (cell, column) => column === 3 && cell.text !== '' && !cell.icon;

export class VirtualList {
  // handlers: select(line, {ctrl, shift}), menu(line, x, y), activate(line, column), commit(text), cancel()
  constructor(handlers) {
    this.handlers = handlers;
    this.node = null;
    this.cache = new Map(); // block start -> lines, for `revision`
    this.pending = new Map(); // block start -> promise
    this.revision = null;
    this.rows = new Map(); // line -> row element
    this.waiters = [];
    this.editor = null;

    this.element = document.createElement('div');
    this.element.className = 'multilist';
    this.header = document.createElement('div');
    this.header.className = 'list-header';
    this.viewport = document.createElement('div');
    this.viewport.className = 'list-viewport';
    this.viewport.tabIndex = 0;
    this.content = document.createElement('div');
    this.content.className = 'list-content';
    this.viewport.append(this.content);
    this.element.append(this.header, this.viewport);

    this.viewport.addEventListener('scroll', () => this.draw());
    new ResizeObserver(() => this.draw()).observe(this.viewport);
    this.content.addEventListener('click', (event) => {
      const line = this.lineOf(event);
      if (line !== null) this.handlers.select(line, { ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey });
    });
    this.content.addEventListener('dblclick', (event) => {
      const line = this.lineOf(event);
      const cell = event.target.closest('.cell');
      if (line !== null && cell) this.handlers.activate(line, Number(cell.dataset.column));
    });
    this.content.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      const line = this.lineOf(event);
      if (line !== null) this.handlers.menu(line, event.clientX, event.clientY);
    });
  }

  lineOf(event) {
    if (event.target.closest('.cell-editor')) return null;
    const row = event.target.closest('.list-row');
    return row && row.dataset.line !== undefined ? Number(row.dataset.line) : null;
  }

  // Takes the MultiList node of a new page state.
  update(node) {
    const previous = this.node;
    this.node = node;
    this.element.dataset.name = node.name || '';
    if (node.linesRevision !== this.revision) {
      this.revision = node.linesRevision;
      this.cache.clear();
      this.pending.clear();
    }
    if (!previous || JSON.stringify(previous.columns) !== JSON.stringify(node.columns)) {
      const columns = node.columns || [];
      this.shown = columns.map((column, index) => ({ ...column, index })).filter(columnShown);
      this.drawHeader();
    }
    this.content.style.height = `${node.lineCount * ROW_HEIGHT}px`;
    const minimum = Math.max(1, node.visibleLineCount || 1);
    this.viewport.style.minHeight = `${minimum * ROW_HEIGHT}px`;
    this.draw();
    this.placeEditor();
  }

  drawHeader() {
    // The text widths are in characters; the columns share the space in proportion to them.
    const template = this.shown
      .map((column) => {
        const width = column.width == null ? 3 : Math.max(1, column.width);
        return `minmax(calc(${width}ch + 28px), ${width}fr)`;
      })
      .join(' ');
    this.element.style.setProperty('--columns', template);
    this.header.replaceChildren(
      ...this.shown.map((column) => {
        const title = document.createElement('div');
        title.className = 'column-title';
        title.dataset.column = column.index;
        title.textContent = column.title;
        return title;
      }),
    );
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
        row.dataset.line = line;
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
      row.classList.toggle('selected', contains(selection, line));
      row.classList.toggle('contextual', line === contextual);
    }
    if (this.isComplete()) this.resolveWaiters();
  }

  drawRow(row, cells) {
    row.classList.toggle('loading', !cells);
    // Column 2 holds the name on an annotation line and is empty on a geometry line.
    row.classList.toggle('annotation-line', Boolean(cells && cells[2] && cells[2].text !== ''));
    row.replaceChildren(
      ...this.shown.map((column) => {
        const cell = document.createElement('div');
        cell.className = 'cell';
        cell.dataset.column = column.index;
        const content = cells ? cells[column.index] : undefined;
        if (content) {
          if (content.icon) cell.append(iconElement(content.icon));
          if (content.text !== '') {
            const text = document.createElement('span');
            text.className = 'cell-text';
            appendSymbolText(text, content.text);
            cell.append(text);
            cell.title = content.text;
          }
          const geometry = cells.geometry || [];
          if (column.index === 3 && cells[2] && cells[2].text === '' && geometry.length) {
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

  // The in-place editor over the cell the state says is being edited.
  placeEditor() {
    const editing = this.node && this.node.editing;
    if (!editing) {
      if (this.editor) {
        this.editor.done = true;
        this.editor.remove();
        this.editor = null;
      }
      return;
    }
    const key = `${editing.line}:${editing.column}`;
    if (this.editor && this.editor.key === key) return;
    if (this.editor) this.editor.remove();
    const cells = this.cellsOf(editing.line);
    if (!cells) return; // placed again once the line is fetched
    const input = document.createElement('input');
    input.className = 'cell-editor';
    input.type = 'text';
    input.key = key;
    input.value = cells[editing.column] ? cells[editing.column].text : '';
    input.style.top = `${editing.line * ROW_HEIGHT}px`;
    const title = this.header.querySelector(`[data-column="${editing.column}"]`);
    if (title) {
      input.style.left = `${title.offsetLeft}px`;
      input.style.width = `${title.offsetWidth}px`;
    }
    const finish = (commit) => {
      if (input.done) return;
      input.done = true;
      if (commit) this.handlers.commit(input.value);
      else this.handlers.cancel();
    };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        finish(true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        finish(false);
      }
      event.stopPropagation();
    });
    input.addEventListener('blur', () => finish(true));
    this.content.append(input);
    this.editor = input;
    const top = editing.line * ROW_HEIGHT;
    if (top < this.viewport.scrollTop || top + ROW_HEIGHT > this.viewport.scrollTop + this.viewport.clientHeight) {
      this.viewport.scrollTop = top - ROW_HEIGHT * 2;
    }
    input.focus();
    input.select();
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
  }

  scrollToLine(line) {
    this.viewport.scrollTop = Math.max(0, line * ROW_HEIGHT - ROW_HEIGHT);
    this.draw();
  }
}
