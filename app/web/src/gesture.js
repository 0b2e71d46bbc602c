// Gestures in the journal syntax, as the page sends them.

// The edit text always goes in double quotes, with " and \ escaped: any text survives, blanks at its
// ends and '#' included. A line break cannot be part of a journal line; it becomes a blank.
export function editGesture(text) {
  const oneLine = String(text).replace(/[\r\n]+/g, ' ');
  return `edit "${oneLine.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
}

// `select` with the lines of the given sorted inclusive ranges.
export function selectGesture(ranges) {
  const words = ['select'];
  for (const [first, last] of ranges) {
    for (let line = first; line <= last; ++line) words.push(String(line));
  }
  return words.join(' ');
}

export const menuGesture = (line) => `menu ${line}`;
export const clickGesture = (name) => `click ${name}`;
export const pickGesture = (id) => `pick ${id}`;
