// Gestures in the journal syntax, as the page sends them.

// The edit text always goes in double quotes, with " and \ escaped: any text survives, blanks at its
// ends and '#' included. A line break cannot be part of a journal line; it becomes a blank.
export function editGesture(text) {
  const oneLine = String(text).replace(/[\r\n]+/g, ' ');
  return `edit "${oneLine.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
}

// `select` with the given sorted inclusive ranges, as ranges: a selection of every line of a large list
// is a few words (`select 9-45000`), far inside what a request may carry.
export function selectGesture(ranges) {
  const words = ['select'];
  for (const [first, last] of ranges) words.push(first === last ? String(first) : `${first}-${last}`);
  return words.join(' ');
}

export const menuGesture = (line) => `menu ${line}`;
export const activateGesture = (column) => `activate ${column}`;
export const clickGesture = (name) => `click ${name}`;
export const pickGesture = (id) => `pick ${id}`;
