// The icons of the page, drawn as SVG on a 16 x 16 grid in the current text colour. The names are the
// ones the module gives its cells and menu items; the tolerance symbols follow ISO 1101 / ASME Y14.5.

// Each entry: a title (what a person calls it), the group it belongs to (for its colour) and the SVG
// body. Strokes are 1.25 wide unless the body says otherwise; `fill="currentColor"` fills solid.
const A = (x1, y1, x2, y2) => `<path d="M${x1} ${y1}L${x2} ${y2}"/>`;
const arrowHead = (x, y, angleDeg) => {
  const a = (angleDeg * Math.PI) / 180;
  const l = 3.2;
  const w = 1.4;
  const bx = x - l * Math.cos(a);
  const by = y - l * Math.sin(a);
  const px = -Math.sin(a) * w;
  const py = Math.cos(a) * w;
  const f = (v) => v.toFixed(2);
  return `<path d="M${f(x)} ${f(y)}L${f(bx + px)} ${f(by + py)}L${f(bx - px)} ${f(by - py)}Z" fill="currentColor" stroke="none"/>`;
};

const TOLERANCE = 'tolerance';
const ANNOTATION = 'annotation';
const GEOMETRY = 'geometry';
const JOINT = 'joint';
const ACTION = 'action';

const ICONS = {
  // Form, orientation, location and run-out tolerances.
  I_TPSStfStraightness: ['Straightness', TOLERANCE, A(2, 8, 14, 8)],
  I_TPSStfFlatness: ['Flatness', TOLERANCE, '<path d="M5 4.5H14.5L11 11.5H1.5Z"/>'],
  I_TPSStfCircularity: ['Circularity', TOLERANCE, '<circle cx="8" cy="8" r="5.5"/>'],
  I_TPSStfCylindricity: [
    'Cylindricity',
    TOLERANCE,
    '<circle cx="8" cy="8" r="4"/>' + A(1.5, 11.1, 7.5, 0.7) + A(8.5, 15.3, 14.5, 4.9),
  ],
  I_TPSStfProfline: ['Profile of a line', TOLERANCE, '<path d="M2 11.5A6 6 0 0 1 14 11.5"/>'],
  I_TPSStfProfsurf: ['Profile of a surface', TOLERANCE, '<path d="M2 11.5A6 6 0 0 1 14 11.5Z"/>'],
  I_TPSStfParallelism: ['Parallelism', TOLERANCE, A(3, 13.5, 8.5, 2.5) + A(7.5, 13.5, 13, 2.5)],
  I_TPSStfPerpendicularity: ['Perpendicularity', TOLERANCE, A(2, 13.5, 14, 13.5) + A(8, 13.5, 8, 2.5)],
  I_TPSStfAngularity: ['Angularity', TOLERANCE, '<path d="M14 13.5H2L12.5 4"/>'],
  I_TPSStfPosition: [
    'Position',
    TOLERANCE,
    '<circle cx="8" cy="8" r="4"/>' + A(8, 1.5, 8, 14.5) + A(1.5, 8, 14.5, 8),
  ],
  I_TPSStfConcentricity: ['Concentricity', TOLERANCE, '<circle cx="8" cy="8" r="5.8"/><circle cx="8" cy="8" r="2.8"/>'],
  I_TPSStfSymmetry: ['Symmetry', TOLERANCE, A(4.5, 4.5, 11.5, 4.5) + A(1.5, 8, 14.5, 8) + A(4.5, 11.5, 11.5, 11.5)],
  I_TPSStfCircularRO: ['Circular run-out', TOLERANCE, A(4, 13, 11.6, 4.4) + arrowHead(12.6, 3.3, -48.5)],
  I_TPSStfTotalRO: [
    'Total run-out',
    TOLERANCE,
    '<path d="M1.5 13.5H9.5"/>' +
      A(1.5, 13.5, 6.6, 4.8) +
      arrowHead(7.4, 3.4, -59.6) +
      A(7, 13.5, 12.1, 4.8) +
      arrowHead(12.9, 3.4, -59.6),
  ],
  I_TPSStfAxis: [
    'Axis',
    TOLERANCE,
    '<path d="M1 8H4.5M6.5 8H7.5M9.5 8H15" stroke-width="1.2"/><circle cx="8" cy="8" r="3.2" stroke-width="1"/>',
  ],

  // Datums, frames and dimensions.
  'I_D3M_StfDatum.bmp': [
    'Datum',
    ANNOTATION,
    '<rect x="4" y="1.5" width="8" height="6.5"/>' +
      '<text x="8" y="6.9" font-size="5.6" text-anchor="middle" fill="currentColor" stroke="none" font-family="sans-serif" font-weight="600">A</text>' +
      A(8, 8, 8, 10.5) +
      '<path d="M4.5 14.5L8 10.5L11.5 14.5Z" fill="currentColor"/>',
  ],
  'I_D3M_StfDatumTarget.bmp': [
    'Datum target',
    ANNOTATION,
    '<circle cx="9" cy="6.5" r="5"/>' + A(4, 6.5, 14, 6.5) + A(5.5, 10, 2, 14.5) + '<circle cx="2" cy="14.5" r="1" fill="currentColor"/>',
  ],
  'I_D3M_StfReferenceFrame.bmp': [
    'Reference frame',
    ANNOTATION,
    A(4, 12, 14, 12) + arrowHead(15, 12, 0) + A(4, 12, 4, 2) + arrowHead(4, 1, -90) + A(4, 12, 1.2, 14.8) +
      '<circle cx="4" cy="12" r="1.3" fill="currentColor"/>',
  ],
  'I_D3M_StfBasicDim.bmp': [
    'Basic dimension',
    ANNOTATION,
    '<rect x="1.5" y="3.5" width="13" height="9"/>' +
      '<text x="8" y="10.6" font-size="6.5" text-anchor="middle" fill="currentColor" stroke="none" font-family="sans-serif">25</text>',
  ],
  I_TPSStfLinear: [
    'Linear dimension',
    ANNOTATION,
    A(2, 3, 2, 13) + A(14, 3, 14, 13) + A(4.5, 8, 11.5, 8) + arrowHead(2.3, 8, 180) + arrowHead(13.7, 8, 0),
  ],
  I_TPSStfAngular: [
    'Angular dimension',
    ANNOTATION,
    A(2, 14, 14, 14) + A(2, 14, 10.5, 5.5) + '<path d="M12 14A10 10 0 0 0 9.1 6.9" />' + arrowHead(12, 14.2, 90) + arrowHead(8.6, 6.5, -135),
  ],
  I_TPSStfOrientedLinear: [
    'Oriented linear dimension',
    ANNOTATION,
    A(1.5, 9.5, 6.5, 14.5) + A(9.5, 1.5, 14.5, 6.5) + A(5.5, 9.5, 9.5, 5.5) + arrowHead(4.3, 10.7, 135) + arrowHead(10.7, 4.3, -45),
  ],
  I_TPSStfOrientedAngular: [
    'Oriented angular dimension',
    ANNOTATION,
    A(2, 14, 14, 11) + A(2, 14, 8, 3) + '<path d="M11.6 11.6A9.5 9.5 0 0 0 7 5" />' + arrowHead(11.8, 11.9, 80) + arrowHead(6.6, 4.5, -125),
  ],
  'I_D3M_StfDimension.bmp': [
    'Dimension',
    ANNOTATION,
    '<g stroke-dasharray="2 1.2">' + A(2, 3, 2, 13) + A(14, 3, 14, 13) + '</g>' + A(4.5, 8, 11.5, 8) + arrowHead(2.3, 8, 180) + arrowHead(13.7, 8, 0),
  ],
  'I_D3M_StfFlagNote.bmp': ['Flag note', ANNOTATION, A(3, 1.5, 3, 14.5) + '<path d="M3 2H13L10.5 5L13 8H3" fill="currentColor" fill-opacity="0.25"/>'],
  'I_D3M_StfNOA.bmp': [
    'Note object attribute',
    ANNOTATION,
    '<path d="M3 1.5H10L13 4.5V14.5H3Z"/><path d="M10 1.5V4.5H13"/>' + A(5, 7.5, 11, 7.5) + A(5, 10, 11, 10) + A(5, 12.5, 9, 12.5),
  ],
  'I_D3M_StfNonSemanticGDT.bmp': [
    'Non-semantic GD&T',
    ANNOTATION,
    '<rect x="1" y="4" width="14" height="8" stroke-dasharray="2 1.2"/>' + A(6, 4, 6, 12) + '<circle cx="3.5" cy="8" r="1.5" stroke-width="1"/>' + A(7.5, 8, 13.5, 8),
  ],
  'I_D3M_StfText.bmp': ['Text', ANNOTATION, '<path d="M3 3H13M8 3V13.5M6 13.5H10" stroke-width="1.6"/>'],
  'I_D3M_StfWeld.bmp': [
    'Weld',
    ANNOTATION,
    A(1.5, 6, 9, 6) + A(9, 6, 14, 13.5) + arrowHead(14.4, 14.2, 56) + '<path d="M3 6V11L8 6" fill="currentColor" fill-opacity="0.3"/>',
  ],
  'I_D3M_StfRoughness.bmp': ['Roughness', ANNOTATION, '<path d="M1.5 9L4.5 14L10 2.5H15"/>'],
  'I_D3M_CaptureAnnotations.bmp': [
    'Capture',
    ANNOTATION,
    '<rect x="1.5" y="4.5" width="13" height="9" rx="1.2"/><path d="M5 4.5L6.3 2.5H9.7L11 4.5"/><circle cx="8" cy="9" r="2.6"/>',
  ],
  'I_D3M_RestrictedArea.bmp': [
    'Restricted area',
    ANNOTATION,
    '<rect x="2" y="2" width="12" height="12" stroke-dasharray="2.2 1.2"/><path d="M2 8L8 2M2 14L14 2M8 14L14 8" stroke-width="1"/>',
  ],

  // Construction geometry.
  I_TPSCGCircle: ['Construction circle', GEOMETRY, '<circle cx="8" cy="8" r="5.5"/><path d="M6.5 8H9.5M8 6.5V9.5" stroke-width="1"/>'],
  I_TPSCGCurve: [
    'Construction curve',
    GEOMETRY,
    '<path d="M1.5 12C5 12 4 4 8 4S11 11 14.5 9"/><circle cx="1.8" cy="12" r="1.1" fill="currentColor"/><circle cx="14.3" cy="9" r="1.1" fill="currentColor"/>',
  ],
  I_TPSCGCylinder: [
    'Construction cylinder',
    GEOMETRY,
    '<ellipse cx="8" cy="4" rx="5" ry="2"/><path d="M3 4V12A5 2 0 0 0 13 12V4"/>',
  ],
  I_TPSCGLine: ['Construction line', GEOMETRY, A(2, 14, 14, 2) + '<circle cx="2.5" cy="13.5" r="1.2" fill="currentColor"/><circle cx="13.5" cy="2.5" r="1.2" fill="currentColor"/>'],
  I_TPSCGPlane: ['Construction plane', GEOMETRY, '<path d="M5 3.5H15L11 12.5H1Z" fill="currentColor" fill-opacity="0.2"/>'],
  I_TPSCGPoint: ['Construction point', GEOMETRY, A(3, 3, 13, 13) + A(13, 3, 3, 13) + '<circle cx="8" cy="8" r="1.6" fill="currentColor"/>'],
  I_TPSCGThread: [
    'Construction thread',
    GEOMETRY,
    '<path d="M4 2V14M12 2V14"/><path d="M4 4L12 2.5M4 7L12 5.5M4 10L12 8.5M4 13L12 11.5" stroke-width="1"/>',
  ],

  // Joint types of the Link column.
  I_McxSpherical: ['Spherical joint', JOINT, '<circle cx="8" cy="9" r="3.5" fill="currentColor" fill-opacity="0.3"/><path d="M2.5 9A5.5 5.5 0 0 0 13.5 9"/>' + A(8, 5.5, 8, 1.5)],
  I_McxCylindrical: [
    'Cylindrical joint',
    JOINT,
    '<rect x="4.5" y="5" width="7" height="6" fill="currentColor" fill-opacity="0.3"/>' + '<path d="M1 8H15" stroke-dasharray="2.5 1"/>' + '<path d="M3 3A6.5 6.5 0 0 1 13 3" stroke-width="1"/>' + arrowHead(13.4, 3.6, 50),
  ],
  I_McxPlanar: ['Planar joint', JOINT, '<path d="M1 12.5H15"/><rect x="4" y="6.5" width="8" height="4" fill="currentColor" fill-opacity="0.3"/>' + A(12.5, 3.5, 15, 3.5) + arrowHead(15.5, 3.5, 0)],
  I_McxPrismatic: [
    'Prismatic joint',
    JOINT,
    '<path d="M1 10H15M1 13H15"/><rect x="5" y="6" width="6" height="4" fill="currentColor" fill-opacity="0.3"/>' + A(4, 3, 12, 3) + arrowHead(3, 3, 180) + arrowHead(13, 3, 0),
  ],
  I_McxRevolute: [
    'Revolute joint',
    JOINT,
    '<circle cx="8" cy="9" r="2.5" fill="currentColor" fill-opacity="0.3"/><path d="M3 14L8 9L13 14"/>' + '<path d="M4 5A5 5 0 0 1 12 5" stroke-width="1"/>' + arrowHead(12.4, 5.6, 55),
  ],
  I_Complex: [
    'Complex joint',
    JOINT,
    '<circle cx="4" cy="4" r="2"/><circle cx="12" cy="4" r="2"/><circle cx="8" cy="12.5" r="2"/>' + A(6, 4, 10, 4) + A(5, 5.8, 7, 10.7) + A(11, 5.8, 9, 10.7),
  ],

  // Menu items.
  I_GenerateDimensions: [
    'Generate dimensions',
    ACTION,
    A(1.5, 4, 1.5, 14) + A(10.5, 4, 10.5, 14) + A(3.5, 10, 8.5, 10) + arrowHead(1.8, 10, 180) + arrowHead(10.2, 10, 0) + '<path d="M13 1.5V6.5M10.5 4H15.5" stroke-width="1.5"/>',
  ],
};

// True when the page draws this icon name.
export function isKnownIcon(name) {
  return Object.prototype.hasOwnProperty.call(ICONS, name);
}

export function iconTitle(name) {
  return isKnownIcon(name) ? ICONS[name][0] : '';
}

export function iconNames() {
  return Object.keys(ICONS);
}

const cache = new Map();

// The markup of an icon: an empty string for no icon, a neutral mark for a name the page does not know.
export function iconMarkup(name) {
  if (!name) return '';
  let markup = cache.get(name);
  if (markup !== undefined) return markup;
  if (isKnownIcon(name)) {
    const [title, group, body] = ICONS[name];
    markup =
      `<svg class="icon icon-${group}" viewBox="0 0 16 16" width="16" height="16" role="img" aria-label="${title}" ` +
      `fill="none" stroke="currentColor" stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round">` +
      `<title>${title}</title>${body}</svg>`;
  } else {
    markup =
      '<svg class="icon icon-unknown" viewBox="0 0 16 16" width="16" height="16" role="img" aria-label="icon" fill="none" ' +
      'stroke="currentColor" stroke-width="1"><rect x="4.5" y="4.5" width="7" height="7" rx="1" stroke-dasharray="1.5 1.5"/></svg>';
  }
  cache.set(name, markup);
  return markup;
}

// A span holding the icon (empty for no icon), with the icon's name in data-icon. `label`, when given,
// names it for a screen reader and in its tooltip in place of its title ("Datum A" beside "Datum B").
export function iconElement(name, label = '') {
  const span = document.createElement('span');
  span.className = 'icon-box';
  span.dataset.icon = name || '';
  span.innerHTML = iconMarkup(name);
  const svg = label ? span.querySelector('svg') : null;
  if (svg) {
    svg.setAttribute('aria-label', label);
    let title = svg.querySelector('title');
    if (!title) {
      title = document.createElementNS('http://www.w3.org/2000/svg', 'title');
      svg.prepend(title);
    }
    title.textContent = label;
  }
  return span;
}

// The characters of a feature control frame in a name, drawn by the page itself (a browser's fonts seldom
// hold them all, and a missing one shows as an empty box): the tolerance symbols, by the icon of the same
// symbol, and the circled letters of the modifiers (Ⓜ Ⓛ Ⓕ Ⓣ Ⓤ Ⓡ Ⓟ …).
const SYMBOL_ICONS = {
  '⏤': 'I_TPSStfStraightness',
  '⏥': 'I_TPSStfFlatness',
  '○': 'I_TPSStfCircularity',
  '⌭': 'I_TPSStfCylindricity',
  '⌒': 'I_TPSStfProfline',
  '⌓': 'I_TPSStfProfsurf',
  '∥': 'I_TPSStfParallelism',
  '⟂': 'I_TPSStfPerpendicularity',
  '∠': 'I_TPSStfAngularity',
  '⌖': 'I_TPSStfPosition',
  '◎': 'I_TPSStfConcentricity',
  '⌯': 'I_TPSStfSymmetry',
  '↗': 'I_TPSStfCircularRO',
  '⌰': 'I_TPSStfTotalRO',
};
const CIRCLED_A = 0x24b6; // Ⓐ; Ⓩ is 25 further

// The symbol's SVG body and the letter drawn in its circle (by the style sheet, so that it is no part of
// the text), or null for a character the fonts draw.
function symbolOf(char) {
  if (Object.prototype.hasOwnProperty.call(SYMBOL_ICONS, char)) return { body: ICONS[SYMBOL_ICONS[char]][2], letter: '' };
  const code = char.codePointAt(0);
  if (code >= CIRCLED_A && code < CIRCLED_A + 26) {
    return { body: '<circle cx="8" cy="8" r="6.8" stroke-width="1.1"/>', letter: String.fromCharCode(0x41 + code - CIRCLED_A) };
  }
  return null;
}

// Puts the text into the element, the characters above drawn as inline symbols; the element's text stays
// the text itself (each symbol keeps its character, hidden from sight, for reading and copying).
export function appendSymbolText(element, text) {
  let run = '';
  for (const char of text) {
    const symbol = symbolOf(char);
    if (symbol === null) {
      run += char;
      continue;
    }
    if (run) element.append(run);
    run = '';
    const drawn = document.createElement('span');
    drawn.className = 'text-symbol';
    if (symbol.letter) drawn.dataset.letter = symbol.letter;
    drawn.innerHTML =
      '<svg viewBox="0 0 16 16" width="1em" height="1em" aria-hidden="true" fill="none" stroke="currentColor" ' +
      `stroke-width="1.25" stroke-linecap="round" stroke-linejoin="round">${symbol.body}</svg>`;
    const hidden = document.createElement('span');
    hidden.className = 'text-symbol-char';
    hidden.textContent = char;
    drawn.append(hidden);
    element.append(drawn);
  }
  if (run) element.append(run);
}
