// What both forms of the 3D view draw with: the colours of the light and the dark scheme, labels, round
// points of a fixed size on the screen, lines of a width in pixels, and the disposal of what a scene made.

import * as THREE from 'three';
import { LineMaterial } from 'three/addons/lines/LineMaterial.js';
import { LineSegments2 } from 'three/addons/lines/LineSegments2.js';
import { LineSegmentsGeometry } from 'three/addons/lines/LineSegmentsGeometry.js';

// The colours that mark: lit in orange, hovered in cyan, the same in both schemes, far in hue from the
// neutrals and the geometry's blue of either.
const MARKS = {
  lit: 0xff7a1a,
  litEmissive: 0x7a2e00,
  litRim: 0x7a2e00,
  hover: 0x19b5c8,
};

// The neutrals of each scheme: the background, the parts and their edges, the geometry's blue, the
// placeholders' slabs and the labels. The dark ones keep the parts apart from the background, the blue's
// edges and points light enough to read on them, and the parts' edges light while the parts are
// translucent (what is lit shows through them), where dark edges would be lost on the dark background.
export const PALETTES = {
  light: {
    ...MARKS,
    background: 0xe9edf2,
    part: 0xb9c1cc,
    feature: 0x3d4654,
    featureThrough: 0x3d4654, // while the parts are translucent
    geometry: 0x8fb0d6,
    geometryLine: 0x2f64a8,
    pointRim: 0xffffff,
    placeholderBody: 0xc9d1dc,
    slabEdge: 0x7b8794,
    label: { color: '#1f2933', background: 'rgba(255,255,255,0.85)' },
    partLabel: { color: '#ffffff', background: 'rgba(52,64,84,0.9)' },
  },
  dark: {
    ...MARKS,
    background: 0x1e252d,
    part: 0x6c7683,
    feature: 0x171c22,
    featureThrough: 0x8c97a4,
    geometry: 0x5f86b8,
    geometryLine: 0x7fb0f5,
    pointRim: 0x10151a,
    placeholderBody: 0x4a5563,
    slabEdge: 0x9aa5b1,
    label: { color: '#e4e7eb', background: 'rgba(40,49,59,0.88)' },
    partLabel: { color: '#1f2933', background: 'rgba(203,210,217,0.92)' },
  },
};

// The colours a scene is made with; the view then gives it those of its scheme (setPalette).
export const COLORS = PALETTES.light;

// The palette of the system's scheme now.
export function schemePalette() {
  const dark = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
  return dark ? PALETTES.dark : PALETTES.light;
}

// A label facing the camera, drawn over everything; `paintLabel` draws it again in other colours.
export function labelSprite(text, { size = 0.42, color = COLORS.label.color, background = COLORS.label.background } = {}) {
  const texture = new THREE.CanvasTexture(document.createElement('canvas'));
  texture.colorSpace = THREE.SRGBColorSpace;
  const material = new THREE.SpriteMaterial({ map: texture, depthTest: false, transparent: true });
  const sprite = new THREE.Sprite(material);
  sprite.renderOrder = 10;
  sprite.userData.label = text;
  sprite.userData.labelSize = size;
  sprite.raycast = () => {};
  paintLabel(sprite, { color, background });
  return sprite;
}

export function paintLabel(sprite, { color, background }) {
  const text = sprite.userData.label;
  const texture = sprite.material.map;
  const canvas = texture.image;
  const context = canvas.getContext('2d');
  const font = '500 40px system-ui, sans-serif';
  context.font = font;
  const width = Math.ceil(context.measureText(text).width) + 28;
  canvas.width = width;
  canvas.height = 60;
  context.clearRect(0, 0, width, 60);
  context.font = font;
  context.fillStyle = background;
  context.beginPath();
  context.roundRect(0, 0, width, 60, 12);
  context.fill();
  context.fillStyle = color;
  context.textBaseline = 'middle';
  context.fillText(text, 14, 31);
  texture.needsUpdate = true;
  const size = sprite.userData.labelSize;
  sprite.scale.set((size * width) / 60, size, 1);
}

export function disposeTree(object) {
  object.traverse((child) => {
    if (child.geometry && !child.userData.sharedGeometry) child.geometry.dispose();
    const materials = Array.isArray(child.material) ? child.material : child.material ? [child.material] : [];
    for (const material of materials) {
      if (child.userData.sharedMaterial) continue;
      if (material.map) material.map.dispose();
      material.dispose();
    }
  });
}

// Round points of `size` CSS pixels with a rim, drawn a little nearer than where they lie so that a point
// on a face is not half hidden in it. With `vertexColors`, each point's colour is its attribute's.
export function pointMaterial({ color = 0xffffff, rim = 0x1f2933, size = 8, depthTest = true, vertexColors = false } = {}) {
  return new THREE.ShaderMaterial({
    uniforms: {
      color: { value: new THREE.Color(color) },
      rim: { value: new THREE.Color(rim) },
      size: { value: size },
      pixelRatio: { value: 1 },
      opacity: { value: 1 },
    },
    vertexShader: `
      uniform float size;
      uniform float pixelRatio;
      ${vertexColors ? 'attribute vec3 color; varying vec3 vColor;' : ''}
      void main() {
        ${vertexColors ? 'vColor = color;' : ''}
        gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
        gl_Position.z -= 0.002 * gl_Position.w;
        gl_PointSize = size * pixelRatio;
      }`,
    fragmentShader: `
      uniform vec3 color;
      uniform vec3 rim;
      uniform float opacity;
      ${vertexColors ? 'varying vec3 vColor;' : ''}
      void main() {
        vec2 d = gl_PointCoord * 2.0 - 1.0;
        float r = dot(d, d);
        if (r > 1.0) discard;
        gl_FragColor = vec4(r > 0.5 ? rim : ${vertexColors ? 'vColor' : 'color'}, opacity);
      }`,
    depthTest,
    transparent: !depthTest,
  });
}

// Lines of `width` CSS pixels; `over` draws them over whatever lies in front.
export function lineMaterial({ color, width, over = false, opacity = 1 }) {
  const material = new LineMaterial({ color, linewidth: width, worldUnits: false, transparent: over || opacity < 1, opacity });
  material.depthTest = !over;
  // Along a face's border the line and the facets lie at the same depth: the line wins.
  material.polygonOffset = true;
  material.polygonOffsetFactor = -2;
  material.polygonOffsetUnits = -4;
  return material;
}

// A polyline (a line strip's points, flat x, y, z) as the pairs of points of its segments.
export function stripSegments(positions) {
  const pairs = [];
  for (let i = 0; i + 5 < positions.length; i += 3) pairs.push(...positions.slice(i, i + 6));
  return pairs;
}

// Line segments (pairs of points, flat x, y, z) as wide lines.
export function wideLine(pairs, material) {
  const geometry = new LineSegmentsGeometry();
  geometry.setPositions(pairs);
  const line = new LineSegments2(geometry, material);
  line.computeLineDistances();
  return line;
}

// Keeps the pixel sizes of the materials right for the drawing buffer.
export function setViewport(materials, width, height, pixelRatio) {
  for (const material of materials) {
    if (material.isLineMaterial) material.resolution.set(width, height);
    else if (material.uniforms && material.uniforms.pixelRatio) material.uniforms.pixelRatio.value = pixelRatio;
  }
}
