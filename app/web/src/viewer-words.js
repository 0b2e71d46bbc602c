// What the 3D view says in words: what it lights (or why nothing), and what lies under the pointer. Pure
// functions of what the view holds, so that they are tested without a browser.

// The kinds of geometry drawn, by a geometry object's first kind: surfaces are faces, curves edges.
export function drawnKind(kinds) {
  const kind = (kinds && kinds[0]) || '';
  if (/^(Line|Circle|Curve)$/.test(kind)) return 'edge';
  if (kind === 'Point') return 'point';
  return 'face';
}

const NOUNS = { face: ['face', 'faces'], edge: ['edge', 'edges'], point: ['point', 'points'] };

function counted(count, kind) {
  return `${count} ${NOUNS[kind][count === 1 ? 0 : 1]}`;
}

// "a", "a and b", "a, b and c".
function joined(parts) {
  if (parts.length < 2) return parts.join('');
  return `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

const shortList = (ids, most = 3) => (ids.length > most ? `${ids.slice(0, most).join(', ')}, …` : ids.join(', '));

// The line the view shows about its highlight.
//   lit: {face, edge, point} counts of what is drawn lit
//   undrawn: the geometry ids highlighted that the view has no drawing for
//   geometryTargets: whether the highlight holds any geometry of the document at all
//   selected: the lines selected; outdated: every selected annotation line is outdated
// Returns '' when nothing is selected.
export function litSummary({ lit, undrawn = [], geometryTargets = false, selected = 0, outdated = false }) {
  const parts = ['face', 'edge', 'point'].filter((kind) => lit[kind] > 0).map((kind) => counted(lit[kind], kind));
  const missing = undrawn.length ? `; nothing drawn for ${shortList(undrawn)}` : '';
  if (parts.length) return `${joined(parts)} lit${missing}`;
  if (!selected) return '';
  const these = selected === 1 ? 'this annotation' : 'the selection';
  if (undrawn.length) return `nothing to show in 3D: the mesh has no drawing for ${shortList(undrawn)}`;
  if (outdated) return `nothing to show in 3D: ${these} is outdated (its data must be updated)`;
  if (geometryTargets) return 'nothing to show in 3D';
  return `nothing to show in 3D: ${these} has no geometry`;
}

// The tooltip of what lies under the pointer: a geometry object (id, kind, alias, part) or a part.
export function hoverText({ geometry, part, picking }) {
  if (picking) return part ? `Pick ${part}` : '';
  if (geometry) {
    const kind = geometry.kinds && geometry.kinds.length ? geometry.kinds.join(', ') : 'geometry';
    const lines = [`${geometry.id} · ${drawnKind(geometry.kinds)} · ${kind}`];
    if (geometry.alias) lines.push(`“${geometry.alias}”`);
    if (geometry.part) lines.push(`in ${geometry.part}`);
    return lines.join('\n');
  }
  return part ? `part ${part}` : '';
}
