// Selections as the page state gives them: sorted, disjoint, inclusive ranges [[a, b], ...].

import { listOf } from './tree.js';

// The index of the range holding the line, or -1.
export function rangeIndex(ranges, line) {
  let low = 0;
  let high = ranges.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const [a, b] = ranges[middle];
    if (line < a) high = middle - 1;
    else if (line > b) low = middle + 1;
    else return middle;
  }
  return -1;
}

export const contains = (ranges, line) => rangeIndex(ranges, line) >= 0;

export function count(ranges) {
  let n = 0;
  for (const [a, b] of ranges) n += b - a + 1;
  return n;
}

// Adds the lines first..last (in either order).
export function withRange(ranges, first, last) {
  const a0 = Math.min(first, last);
  const b0 = Math.max(first, last);
  const result = [];
  let a = a0;
  let b = b0;
  let placed = false;
  for (const range of ranges) {
    if (range[1] < a - 1) {
      result.push(range);
    } else if (range[0] > b + 1) {
      if (!placed) {
        result.push([a, b]);
        placed = true;
      }
      result.push(range);
    } else {
      a = Math.min(a, range[0]);
      b = Math.max(b, range[1]);
    }
  }
  if (!placed) result.push([a, b]);
  return result;
}

// The line taken out of, or added to, the selection.
export function toggled(ranges, line) {
  const index = rangeIndex(ranges, line);
  if (index < 0) return withRange(ranges, line, line);
  const [a, b] = ranges[index];
  const pieces = [];
  if (a < line) pieces.push([a, line - 1]);
  if (line < b) pieces.push([line + 1, b]);
  return [...ranges.slice(0, index), ...pieces, ...ranges.slice(index + 1)];
}

// The selection of the state's list, [] when it has none.
export function selectionOf(state) {
  const list = listOf(state);
  return (list && list.selection) || [];
}
