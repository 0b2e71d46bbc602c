// The state's tree of widgets, as the server sends it: finding a node in it, and the list.

export function findNode(node, test) {
  if (!node) return null;
  if (test(node)) return node;
  for (const child of node.children || []) {
    const found = findNode(child, test);
    if (found) return found;
  }
  return null;
}

// The list of a state's window, null when there is none.
export const listOf = (state) => findNode(state ? state.window : null, (node) => node.type === 'MultiList');
