// The dialog, drawn from the page state's widget tree: each node becomes the element of its type, kept
// from one state to the next (by its place in the tree) so that the list keeps its scroll and its editor.

import { iconElement } from './icons.js';
import { VirtualList } from './list.js';
import { findNode } from './tree.js';

// The toolkit's sensitivity: 0 is the normal state of a widget; 16 is given to a window while the
// command waits for a pick in 3D (Generate), 8 once that is done.
export const INSENSITIVE = 16;
export const isInsensitive = (sensitivity) => sensitivity === INSENSITIVE;

export class DialogView {
  // handlers: those of the list, plus menuItem(name), closeMenu()
  constructor(root, menuLayer, handlers) {
    this.root = root;
    this.menuLayer = menuLayer;
    this.handlers = handlers;
    this.elements = new Map(); // key -> {element, node}
    this.lists = new Map(); // key -> VirtualList
    this.menuAnchor = null; // where the user opened the menu {line, x, y}
  }

  render(tree) {
    const seen = new Set();
    const element = tree ? this.renderNode(tree, '', seen) : null;
    setChildren(this.root, element ? [element] : []);
    for (const key of [...this.elements.keys()]) {
      if (!seen.has(key)) {
        this.elements.delete(key);
        this.lists.delete(key);
      }
    }
    this.renderMenu(tree);
  }

  renderNode(node, parentKey, seen) {
    const key = `${parentKey}/${node.type}:${node.name || ''}`;
    seen.add(key);
    if (node.type === 'ContextualMenu') return null; // drawn over the page (renderMenu)
    if (node.type === 'MultiList') {
      let list = this.lists.get(key);
      if (!list) {
        list = new VirtualList(this.handlers);
        this.lists.set(key, list);
      }
      list.update(node);
      for (const child of node.children || []) this.renderNode(child, key, seen);
      return list.element;
    }
    let entry = this.elements.get(key);
    if (!entry) {
      entry = { element: this.create(node) };
      this.elements.set(key, entry);
    }
    const element = entry.element;
    element.dataset.name = node.name || '';
    element.dataset.type = node.type;
    element.classList.toggle('insensitive', isInsensitive(node.sensitivity));
    const body = this.fill(element, node);
    const children = (node.children || []).map((child) => this.renderNode(child, key, seen)).filter(Boolean);
    setChildren(body, children);
    return element;
  }

  create(node) {
    const element = document.createElement('div');
    element.className = `widget widget-${node.type}`;
    if (node.type === 'Window') {
      element.innerHTML = '<div class="window-title"></div><div class="window-body"></div>';
    } else if (node.type === 'TabPage') {
      element.innerHTML = '<div class="tab-strip"><div class="tab active"></div></div><div class="tab-body"></div>';
    } else if (node.type === 'PushItem') {
      element.innerHTML = '<button type="button" class="push-item"></button><div class="children"></div>';
    } else {
      element.innerHTML = '<div class="children"></div>';
    }
    return element;
  }

  // Sets the node's own texts; returns the element that takes its children.
  fill(element, node) {
    const text = node.text ?? node.title ?? '';
    if (node.type === 'Window') {
      element.querySelector('.window-title').textContent = text;
      return element.querySelector('.window-body');
    }
    if (node.type === 'TabPage') {
      element.querySelector('.tab').textContent = text;
      return element.querySelector('.tab-body');
    }
    if (node.type === 'PushItem') {
      const button = element.querySelector('.push-item');
      button.replaceChildren(iconElement(node.icon || ''), document.createTextNode(text));
      button.onclick = () => this.handlers.menuItem(node.name);
    }
    return element.querySelector('.children');
  }

  // The open contextual menu, as a popup at the place it was opened (or beside its line). While it is
  // open the keyboard stays in it: the arrows, Home and End move between its items, Enter takes one, Tab
  // goes round them, Escape closes it; then the keyboard goes back to the list.
  renderMenu(tree) {
    const list = findNode(tree, (node) => node.type === 'MultiList');
    const menu = findNode(tree, (node) => node.type === 'ContextualMenu' && isOpen(node, list));
    if (!menu || !list) {
      const hadFocus = this.menuLayer.contains(document.activeElement);
      this.menuLayer.replaceChildren();
      this.menuLayer.hidden = true;
      this.menuKey = null;
      if (hadFocus || document.activeElement === document.body) this.list()?.element.focus();
      return;
    }
    const items = (menu.children || []).filter((child) => child.type === 'PushItem');
    const key = JSON.stringify([list.contextualLine, items.map((item) => [item.name, item.text, item.icon])]);
    if (key === this.menuKey && !this.menuLayer.hidden) return; // the same menu: it keeps its focus
    this.menuKey = key;
    const popup = document.createElement('div');
    popup.className = 'contextual-menu';
    popup.dataset.name = menu.name || '';
    popup.setAttribute('role', 'menu');
    popup.setAttribute('aria-label', `Actions on line ${list.contextualLine}`);
    popup.tabIndex = -1;
    for (const item of items) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'menu-item';
      button.dataset.name = item.name;
      button.setAttribute('role', 'menuitem');
      button.tabIndex = -1;
      const label = document.createElement('span');
      label.textContent = item.text || item.name;
      button.append(iconElement(item.icon || ''), label);
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        this.handlers.menuItem(item.name);
      });
      button.addEventListener('mouseenter', () => button.focus());
      popup.append(button);
    }
    if (!items.length) {
      const empty = document.createElement('div');
      empty.className = 'menu-empty';
      empty.textContent = 'No action on this line';
      popup.append(empty);
    }
    popup.addEventListener('keydown', (event) => this.onMenuKey(event, popup));
    // Focus that leaves the open menu (a click on no item) comes back to it.
    popup.addEventListener('focusout', (event) => {
      if (event.relatedTarget && !popup.contains(event.relatedTarget) && popup.isConnected) focusFirst(popup);
    });
    const line = list.contextualLine;
    let x;
    let y;
    if (this.menuAnchor && this.menuAnchor.line === line) {
      ({ x, y } = this.menuAnchor);
    } else {
      const row = [...this.lists.values()][0]?.rowElement(line);
      const rect = row ? row.getBoundingClientRect() : this.root.getBoundingClientRect();
      x = rect.left + 40;
      y = rect.bottom;
    }
    popup.style.left = `${x}px`;
    popup.style.top = `${y}px`;
    this.menuLayer.replaceChildren(popup);
    this.menuLayer.hidden = false;
    // Keep it inside the window.
    const box = popup.getBoundingClientRect();
    if (box.right > window.innerWidth - 4) popup.style.left = `${Math.max(4, window.innerWidth - box.width - 4)}px`;
    if (box.bottom > window.innerHeight - 4) popup.style.top = `${Math.max(4, y - box.height)}px`;
    focusFirst(popup);
  }

  onMenuKey(event, popup) {
    const items = [...popup.querySelectorAll('.menu-item')];
    const at = items.indexOf(document.activeElement);
    const go = (index) => {
      if (!items.length) return;
      items[(index + items.length) % items.length].focus();
    };
    const moves = {
      ArrowDown: () => go(at + 1),
      ArrowUp: () => go(at < 0 ? -1 : at - 1),
      Home: () => go(0),
      End: () => go(items.length - 1),
      Tab: () => go(event.shiftKey ? at - 1 : at + 1),
    };
    if (event.key in moves) {
      event.preventDefault();
      moves[event.key]();
    } else if (event.key === 'Escape' || (event.key === 'F10' && event.shiftKey) || event.key === 'ContextMenu') {
      event.preventDefault();
      this.handlers.closeMenu();
    } else if (event.key === 'Enter' || event.key === ' ') {
      // The focused item's button takes it as a click.
    } else {
      return;
    }
    // The menu's keys are its own: the list and the page do not see them.
    event.stopPropagation();
  }

  list() {
    return [...this.lists.values()][0] || null;
  }
}

function focusFirst(popup) {
  const item = popup.querySelector('.menu-item');
  (item || popup).focus({ preventScroll: true });
}

// A menu is open when the state says so or, when it does not, while the list has a contextual line.
function isOpen(menu, list) {
  if (menu.open !== undefined) return Boolean(menu.open);
  return Boolean(list) && list.contextualLine >= 0;
}

// Replaces the children only where they differ: an element taken out of the page loses its scroll.
function setChildren(parent, children) {
  const current = [...parent.children];
  if (current.length === children.length && current.every((child, i) => child === children[i])) return;
  parent.replaceChildren(...children);
}

