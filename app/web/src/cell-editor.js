// The list's in-place editor of a cell, drawn over the cell the page state says is being edited. Enter
// and a click elsewhere commit the typed text, as a task panel's field does; Escape leaves it as it was.

export class CellEditor {
  // list: the VirtualList it edits a cell of (its node, lines, elements and handlers commit and cancel);
  // rowHeight: the height of a line, in pixels.
  constructor(list, rowHeight) {
    this.list = list;
    this.rowHeight = rowHeight;
    this.input = null;
  }

  // Over the cell the state says is being edited (`again`: placed anew, as after a column was resized).
  place(again = false) {
    const list = this.list;
    const editing = list.node && list.node.editing;
    if (!editing) {
      if (this.input) {
        this.input.done = true;
        this.input.remove();
        this.input = null;
      }
      return;
    }
    const key = `${editing.line}:${editing.column}`;
    if (this.input && this.input.key === key) {
      if (again) this.placeOverCell(this.input, editing);
      return;
    }
    if (this.input) this.input.remove();
    const cells = list.cellsOf(editing.line);
    if (!cells) return; // placed again once the line is fetched
    const input = document.createElement('input');
    input.className = 'cell-editor';
    input.type = 'text';
    input.key = key;
    input.value = cells[editing.column] ? cells[editing.column].text : '';
    input.setAttribute('aria-label', 'Name');
    this.placeOverCell(input, editing);
    // Enter and a click elsewhere commit the name, as a task panel's field does; Escape leaves it as it was.
    const finish = (commit) => {
      if (input.done) return;
      input.done = true;
      if (commit) list.handlers.commit(input.value);
      else list.handlers.cancel();
      // The keyboard goes back to the list, where it was.
      if (document.activeElement === input || document.activeElement === document.body) list.element.focus();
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
    list.content.append(input);
    this.input = input;
    const top = editing.line * this.rowHeight;
    if (top < list.viewport.scrollTop || top + this.rowHeight > list.viewport.scrollTop + list.viewport.clientHeight) {
      list.viewport.scrollTop = top - this.rowHeight * 2;
    }
    input.focus();
    input.select();
  }

  // Closed by a commit or Escape that the server refused: opened again over the same cell.
  reopen() {
    if (!this.input || !this.input.done) return;
    this.input.remove();
    this.input = null;
    this.place();
  }

  placeOverCell(input, editing) {
    input.style.top = `${editing.line * this.rowHeight}px`;
    const title = this.list.header.querySelector(`[data-column="${editing.column}"]`);
    if (title) {
      input.style.left = `${title.offsetLeft}px`;
      input.style.width = `${title.offsetWidth}px`;
    }
  }

}
