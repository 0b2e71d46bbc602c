// What a line of the list is. The module lists each annotation as its line (type icon, name, the joint
// icon of its last aggregate or an "outdated" mark) followed by one line per geometry element (no type
// icon, no name, the element's joint icon and display name). A name may be empty and a kind the module
// does not know has no icon, so neither alone tells the two apart.

// Whether `cells` (the four cells of a line, as /api/lines gives them) are an annotation's line.
export function isAnnotationLine(cells) {
  if (!cells) return false;
  // The server names the geometry of a geometry line when it follows the list's groups.
  if (cells.geometry && cells.geometry.length) return false;
  const [, type, name, link] = cells;
  if (!type || !name || !link) return false;
  return !(type.icon === '' && name.text === '' && link.icon !== '' && link.text !== '');
}
