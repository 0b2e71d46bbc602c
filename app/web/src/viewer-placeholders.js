// The model of a document without a mesh: each geometry element a placeholder shaped by its kind, in a grid
// on a slab per part. A connection of 10,000 annotations has 80,000 of them, so each is drawn as a person
// can see it: as its shape where that is more than a few pixels wide, else as a dot, and not at all out of
// view; the choice is made by tiles of the grid, and what is drawn is rebuilt only when a tile changes its
// form. Lit placeholders carry a marker that stays visible at any size.

import * as THREE from 'three';

import { COLORS, disposeTree, labelSprite, paintLabel, pointMaterial } from './viewer-draw.js';

const LABEL_LIMIT = 300; // geometry elements labelled all at once; above, only the lit ones are
const LIT_LABEL_LIMIT = 50;
const LOW_DETAIL_ABOVE = 2000; // elements above which the shapes are coarser
const SPACING = 2.6;
const ELEMENT_Y = 0.8;
const ELEMENT_SIZE = 1.4; // about the size of a shape, for its size on the screen
const TILE = 16; // grid cells a side of a tile
const SHAPE_ABOVE_PX = 10; // a placeholder this many pixels wide or more is drawn as its shape
const MARKER_BELOW_PX = 28; // a lit placeholder smaller than this carries its marker

// The placeholder's shape, by the first kind it has.
function shapeOf(kinds) {
  const kind = (kinds && kinds[0]) || '';
  if (/Cylinder|Thread|Revolution/i.test(kind)) return 'cylinder';
  if (/Plane|Surface/i.test(kind)) return 'plane';
  if (/Line|Axis/i.test(kind)) return 'line';
  if (/Cone/i.test(kind)) return 'cone';
  if (/Point/i.test(kind)) return 'point';
  if (/Circle|Torus/i.test(kind)) return 'circle';
  if (/Sphere/i.test(kind)) return 'sphere';
  return 'box';
}

const SHAPES = {
  cylinder: (fine) => new THREE.CylinderGeometry(0.55, 0.55, 1.4, fine ? 24 : 8),
  plane: () => new THREE.BoxGeometry(1.5, 0.12, 1.5),
  line: (fine) => new THREE.CylinderGeometry(0.08, 0.08, 1.8, fine ? 8 : 4).rotateZ(Math.PI / 4),
  cone: (fine) => new THREE.ConeGeometry(0.65, 1.3, fine ? 24 : 8),
  point: (fine) => new THREE.SphereGeometry(0.22, fine ? 12 : 6, fine ? 8 : 4),
  circle: (fine) => new THREE.TorusGeometry(0.6, 0.08, fine ? 8 : 4, fine ? 32 : 12).rotateX(Math.PI / 2),
  sphere: (fine) => new THREE.SphereGeometry(0.65, fine ? 20 : 8, fine ? 14 : 6),
  box: () => new THREE.BoxGeometry(1, 1, 1),
};
const SHAPE_NAMES = Object.keys(SHAPES);

// Dots whose size on the screen follows the placeholder's, each of its own colour.
function dotMaterial() {
  return new THREE.ShaderMaterial({
    uniforms: { pixelsPerUnit: { value: 1 }, pixelRatio: { value: 1 } },
    vertexShader: `
      uniform float pixelsPerUnit;
      uniform float pixelRatio;
      attribute vec3 color;
      varying vec3 vColor;
      void main() {
        vColor = color;
        vec4 view = modelViewMatrix * vec4(position, 1.0);
        gl_Position = projectionMatrix * view;
        gl_PointSize = clamp(${ELEMENT_SIZE.toFixed(2)} * pixelsPerUnit / max(-view.z, 1e-6), 1.5, ${SHAPE_ABOVE_PX.toFixed(1)}) * pixelRatio;
      }`,
    fragmentShader: `
      varying vec3 vColor;
      void main() { gl_FragColor = vec4(vColor, 1.0); }`,
  });
}

// The lit placeholders' markers: a round dot of a fixed size, over everything, while the placeholder is
// too small to see.
function markerMaterial() {
  const material = pointMaterial({ color: COLORS.lit, rim: COLORS.litRim, size: 11, depthTest: false });
  material.uniforms.pixelsPerUnit = { value: 1 };
  material.vertexShader = `
    uniform float size;
    uniform float pixelRatio;
    uniform float pixelsPerUnit;
    void main() {
      vec4 view = modelViewMatrix * vec4(position, 1.0);
      gl_Position = projectionMatrix * view;
      float shown = ${ELEMENT_SIZE.toFixed(2)} * pixelsPerUnit / max(-view.z, 1e-6);
      // Large enough to be seen as itself: no marker (the point is put out of view).
      if (shown > ${MARKER_BELOW_PX.toFixed(1)}) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
      gl_PointSize = size * pixelRatio;
    }`;
  return material;
}

export class PlaceholderScene {
  constructor(scene) {
    this.mode = 'placeholders';
    this.root = new THREE.Group();
    this.lit = new Set();
    const byPart = new Map(scene.parts.map((part) => [part.id, []]));
    const loose = [];
    for (const geometry of scene.geometry) {
      if (byPart.has(geometry.part)) byPart.get(geometry.part).push(geometry);
      else loose.push(geometry);
    }
    if (loose.length) byPart.set('', loose);
    const total = scene.geometry.length;
    this.labelled = total <= LABEL_LIMIT;
    this.fine = total <= LOW_DETAIL_ABOVE;

    // Elements in the order of their tiles, so that a tile is a run of them.
    this.ids = [];
    this.kinds = [];
    this.partOf = [];
    this.shape = new Uint8Array(total);
    this.position = new Float32Array(3 * total);
    this.index = new Map(); // geometry id -> element
    this.tiles = []; // {start, end, sphere}
    this.parts = []; // {id, x0, columns, rows, first: element of each cell or -1, slab}
    this.palette = COLORS;
    this.bodyMaterial = new THREE.MeshLambertMaterial({ color: COLORS.placeholderBody, transparent: true, opacity: 0.85 });
    this.slabEdgeMaterial = new THREE.LineBasicMaterial({ color: COLORS.slabEdge });
    this.labels = []; // the geometry's labels, drawn again in another scheme's colours
    this.partLabels = [];
    this.slabs = [];
    let x = 0;
    for (const [partId, elements] of byPart) {
      const columns = Math.max(1, Math.ceil(Math.sqrt(elements.length)));
      const rows = Math.max(1, Math.ceil(elements.length / columns));
      const width = columns * SPACING;
      const depth = rows * SPACING;
      const part = { id: partId, x0: x, z0: -depth / 2, columns, rows, cells: new Int32Array(columns * rows).fill(-1) };
      for (let tr = 0; tr < rows; tr += TILE) {
        for (let tc = 0; tc < columns; tc += TILE) {
          const start = this.ids.length;
          for (let r = tr; r < Math.min(rows, tr + TILE); ++r) {
            for (let c = tc; c < Math.min(columns, tc + TILE); ++c) {
              const k = r * columns + c;
              if (k >= elements.length) continue;
              const geometry = elements[k];
              const e = this.ids.length;
              this.ids.push(geometry.id);
              this.kinds.push(geometry.kinds);
              this.partOf.push(partId);
              this.index.set(geometry.id, e);
              this.shape[e] = SHAPE_NAMES.indexOf(shapeOf(geometry.kinds));
              this.position[3 * e] = x + c * SPACING + SPACING / 2;
              this.position[3 * e + 1] = ELEMENT_Y;
              this.position[3 * e + 2] = r * SPACING + SPACING / 2 - depth / 2;
              part.cells[k] = e;
            }
          }
          if (this.ids.length > start) {
            const box = new THREE.Box3();
            for (let e = start; e < this.ids.length; ++e) box.expandByPoint(this.at(e));
            box.expandByScalar(ELEMENT_SIZE);
            this.tiles.push({ start, end: this.ids.length, sphere: box.getBoundingSphere(new THREE.Sphere()), state: -1 });
          }
        }
      }
      this.parts.push(part);
      this.root.add(this.slab(partId, x, width, depth));
      if (this.labelled) {
        for (const geometry of elements) {
          const label = labelSprite(geometry.alias || geometry.id, { size: 0.36, ...COLORS.label });
          label.position.copy(this.at(this.index.get(geometry.id))).add(new THREE.Vector3(0, 1.05, 0));
          this.root.add(label);
          this.labels.push(label);
        }
      }
      x += width + SPACING;
    }

    // The dots: every element, drawn for the tiles too small to show shapes (an index of them).
    const count = this.ids.length;
    this.colors = new Float32Array(3 * count);
    this.tint = new THREE.Color(COLORS.geometry);
    const tint = this.tint;
    for (let e = 0; e < count; ++e) tint.toArray(this.colors, 3 * e);
    const dots = new THREE.BufferGeometry();
    dots.setAttribute('position', new THREE.BufferAttribute(this.position, 3));
    this.colorAttribute = new THREE.BufferAttribute(this.colors, 3).setUsage(THREE.DynamicDrawUsage);
    dots.setAttribute('color', this.colorAttribute);
    this.dotIndex = new THREE.BufferAttribute(new Uint32Array(Math.max(1, count)), 1).setUsage(THREE.DynamicDrawUsage);
    dots.setIndex(this.dotIndex);
    dots.setDrawRange(0, 0);
    this.dotMaterial = dotMaterial();
    this.dots = new THREE.Points(dots, this.dotMaterial);
    this.dots.frustumCulled = false;
    this.root.add(this.dots);

    // The shapes: one instanced mesh per shape, holding the elements of the tiles large enough.
    this.shapeMaterial = new THREE.MeshLambertMaterial({ color: 0xffffff });
    this.meshes = SHAPE_NAMES.map((name, s) => {
      let capacity = 0;
      for (let e = 0; e < count; ++e) if (this.shape[e] === s) ++capacity;
      if (!capacity) return null;
      const mesh = new THREE.InstancedMesh(SHAPES[name](this.fine), this.shapeMaterial, capacity);
      mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
      mesh.setColorAt(0, tint);
      mesh.instanceColor.setUsage(THREE.DynamicDrawUsage);
      mesh.count = 0;
      mesh.frustumCulled = false;
      mesh.userData.sharedMaterial = true;
      mesh.userData.elements = new Int32Array(capacity);
      this.root.add(mesh);
      return mesh;
    });
    this.slot = new Int32Array(count).fill(-1); // element -> its instance, while drawn as a shape

    this.markerMaterial = markerMaterial();
    this.markers = new THREE.Points(new THREE.BufferGeometry(), this.markerMaterial);
    this.markers.frustumCulled = false;
    this.markers.renderOrder = 9;
    this.root.add(this.markers);
    this.litLabels = new Map();

    // A shell a little larger than the shape, drawn from inside: a rim around it that leaves its colour be.
    this.hoverMaterial = new THREE.MeshBasicMaterial({ color: COLORS.hover, side: THREE.BackSide, depthWrite: false });
    this.slabHoverMaterial = new THREE.MeshBasicMaterial({ color: COLORS.hover, transparent: true, opacity: 0.35, depthWrite: false });
    this.hoverPointMaterial = pointMaterial({ color: COLORS.hover, rim: COLORS.pointRim, size: 14, depthTest: false });
    this.hover = new THREE.Group();
    this.root.add(this.hover);
    this.materials = [this.dotMaterial, this.markerMaterial, this.hoverPointMaterial];
    this.frustum = new THREE.Frustum();
    this.matrix = new THREE.Matrix4();
  }

  at(e) {
    return new THREE.Vector3(this.position[3 * e], this.position[3 * e + 1], this.position[3 * e + 2]);
  }

  // The part's body: a slab under its elements, picked as the part.
  slab(partId, x, width, depth) {
    const group = new THREE.Group();
    group.position.set(x + width / 2, 0, 0);
    const body = new THREE.Mesh(new THREE.BoxGeometry(width, 0.2, depth), this.bodyMaterial);
    body.position.set(0, -0.1, 0);
    body.userData.partId = partId || null;
    body.userData.sharedMaterial = true;
    group.add(body);
    const edges = new THREE.LineSegments(new THREE.EdgesGeometry(body.geometry), this.slabEdgeMaterial);
    edges.position.copy(body.position);
    edges.userData.sharedMaterial = true;
    edges.raycast = () => {};
    group.add(edges);
    if (partId) {
      const label = labelSprite(partId, { size: 0.55, ...COLORS.partLabel });
      label.position.set(0, 0.3, depth / 2 + 0.6);
      group.add(label);
      this.partLabels.push(label);
    }
    this.slabs.push(body);
    return group;
  }

  has(id) {
    return this.index.has(id);
  }

  kindOf(id) {
    return this.index.has(id) ? 'placeholder' : null;
  }

  // Draws the neutrals, the placeholders' blue and the labels in the colours of a scheme (viewer-draw.js's
  // PALETTES); the lit keep their orange.
  setPalette(palette) {
    this.palette = palette;
    this.bodyMaterial.color.set(palette.placeholderBody);
    this.slabEdgeMaterial.color.set(palette.slabEdge);
    this.hoverPointMaterial.uniforms.rim.value.set(palette.pointRim);
    this.tint.set(palette.geometry);
    for (let e = 0; e < this.ids.length; ++e) if (!this.lit.has(this.ids[e])) this.tint.toArray(this.colors, 3 * e);
    this.colorAttribute.needsUpdate = true;
    // The shapes drawn take their elements' colours again.
    this.rebuild();
    for (const label of [...this.labels, ...this.litLabels.values()]) paintLabel(label, palette.label);
    for (const label of this.partLabels) paintLabel(label, palette.partLabel);
  }

  kindsOf(id) {
    return this.index.has(id) ? this.kinds[this.index.get(id)] : null;
  }

  // Chooses each tile's form for this camera, and rebuilds what is drawn when any tile changed.
  beforeRender(camera, viewportHeight, pixelRatio) {
    camera.updateMatrixWorld();
    this.matrix.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
    this.frustum.setFromProjectionMatrix(this.matrix);
    const pixelsPerUnit = viewportHeight / (2 * Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2));
    this.dotMaterial.uniforms.pixelsPerUnit.value = pixelsPerUnit;
    this.dotMaterial.uniforms.pixelRatio.value = pixelRatio;
    this.markerMaterial.uniforms.pixelsPerUnit.value = pixelsPerUnit;
    let changed = false;
    for (const tile of this.tiles) {
      let state = 0; // out of view
      if (this.frustum.intersectsSphere(tile.sphere)) {
        const distance = Math.max(camera.near, camera.position.distanceTo(tile.sphere.center) - tile.sphere.radius);
        state = (ELEMENT_SIZE * pixelsPerUnit) / distance >= SHAPE_ABOVE_PX ? 2 : 1;
      }
      if (state !== tile.state) {
        tile.state = state;
        changed = true;
      }
    }
    if (changed) this.rebuild();
  }

  rebuild() {
    const indexes = this.dotIndex.array;
    let dots = 0;
    const counts = this.meshes.map(() => 0);
    this.slot.fill(-1);
    const color = new THREE.Color();
    for (const tile of this.tiles) {
      if (tile.state === 1) {
        for (let e = tile.start; e < tile.end; ++e) indexes[dots++] = e;
      } else if (tile.state === 2) {
        for (let e = tile.start; e < tile.end; ++e) {
          const s = this.shape[e];
          const mesh = this.meshes[s];
          const slot = counts[s]++;
          const m = mesh.instanceMatrix.array;
          m.set([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, this.position[3 * e], this.position[3 * e + 1], this.position[3 * e + 2], 1], 16 * slot);
          color.fromArray(this.colors, 3 * e).toArray(mesh.instanceColor.array, 3 * slot);
          mesh.userData.elements[slot] = e;
          this.slot[e] = slot;
        }
      }
    }
    this.dots.geometry.setDrawRange(0, dots);
    this.dotIndex.clearUpdateRanges();
    this.dotIndex.addUpdateRange(0, Math.max(dots, 1));
    this.dotIndex.needsUpdate = true;
    this.meshes.forEach((mesh, s) => {
      if (!mesh) return;
      mesh.count = counts[s];
      // Its bounds, for the rays of picking, are those of the instances now drawn.
      mesh.boundingSphere = null;
      mesh.boundingBox = null;
      for (const [attribute, size] of [[mesh.instanceMatrix, 16], [mesh.instanceColor, 3]]) {
        attribute.clearUpdateRanges();
        attribute.addUpdateRange(0, Math.max(1, counts[s]) * size);
        attribute.needsUpdate = true;
      }
    });
  }

  // Lights exactly the ids of `ids` drawn here.
  setLit(ids) {
    const next = new Set([...ids].filter((id) => this.index.has(id)));
    const lit = new THREE.Color(COLORS.lit);
    const tint = this.tint;
    for (const id of new Set([...this.lit, ...next])) {
      const on = next.has(id);
      if (on === this.lit.has(id)) continue;
      const e = this.index.get(id);
      (on ? lit : tint).toArray(this.colors, 3 * e);
      this.colorAttribute.needsUpdate = true;
      const slot = this.slot[e];
      if (slot >= 0) {
        const mesh = this.meshes[this.shape[e]];
        mesh.setColorAt(slot, on ? lit : tint);
        mesh.instanceColor.clearUpdateRanges();
        mesh.instanceColor.needsUpdate = true;
      }
      if (!this.labelled) this.setLitLabel(id, e, on);
    }
    this.lit = next;
    const positions = new Float32Array(3 * next.size);
    let i = 0;
    for (const id of next) positions.set(this.position.subarray(3 * this.index.get(id), 3 * this.index.get(id) + 3), 3 * i++);
    this.markers.geometry.dispose();
    this.markers.geometry = new THREE.BufferGeometry().setAttribute('position', new THREE.BufferAttribute(positions, 3));
  }

  setLitLabel(id, e, lit) {
    const label = this.litLabels.get(id);
    if (!lit) {
      if (label) {
        this.root.remove(label);
        disposeTree(label);
        this.litLabels.delete(id);
      }
      return;
    }
    if (label || this.litLabels.size >= LIT_LABEL_LIMIT) return;
    const sprite = labelSprite(id, { size: 0.36, ...this.palette.label });
    sprite.position.copy(this.at(e)).add(new THREE.Vector3(0, 1.05, 0));
    this.root.add(sprite);
    this.litLabels.set(id, sprite);
  }

  // The geometry drawn lit, read back from the colours the scene draws with.
  litGeometry() {
    const lit = [];
    const color = new THREE.Color();
    for (let e = 0; e < this.ids.length; ++e) {
      if (color.fromArray(this.colors, 3 * e).getHex() === COLORS.lit) lit.push(this.ids[e]);
    }
    return lit;
  }

  // What lies under a point of the view: a shape drawn, else the grid cell of a dot, else a slab.
  hitAt(raycaster, pointer, project) {
    const shapes = raycaster.intersectObjects(this.meshes.filter((mesh) => mesh && mesh.count > 0), false)[0];
    if (shapes) {
      const e = shapes.object.userData.elements[shapes.instanceId];
      return { geometryId: this.ids[e], partId: this.partOf[e] || null, point: shapes.point };
    }
    const slab = raycaster.intersectObjects(this.slabs, false)[0] || null;
    const plane = new THREE.Plane(new THREE.Vector3(0, 1, 0), -ELEMENT_Y);
    const onPlane = raycaster.ray.intersectPlane(plane, new THREE.Vector3());
    if (onPlane && (!slab || onPlane.distanceTo(raycaster.ray.origin) <= slab.distance)) {
      const e = this.cellAt(onPlane);
      if (e >= 0) {
        const screen = project(this.at(e));
        const near = onPlane.distanceTo(this.at(e)) <= ELEMENT_SIZE / 2;
        if (near || (screen && Math.hypot(screen.x - pointer.x, screen.y - pointer.y) <= 4)) {
          return { geometryId: this.ids[e], partId: this.partOf[e] || null, point: this.at(e) };
        }
      }
    }
    if (slab) return { geometryId: null, partId: slab.object.userData.partId, point: slab.point };
    return null;
  }

  // The element of the grid cell at a point of the elements' plane, or -1.
  cellAt(point) {
    for (const part of this.parts) {
      const c = Math.floor((point.x - part.x0) / SPACING);
      const r = Math.floor((point.z - part.z0) / SPACING);
      if (c < 0 || r < 0 || c >= part.columns || r >= part.rows) continue;
      return part.cells[r * part.columns + c];
    }
    return -1;
  }

  setHover(hit, { wholePart = false } = {}) {
    for (const child of [...this.hover.children]) {
      if (!child.userData.sharedGeometry) child.geometry.dispose();
      this.hover.remove(child);
    }
    if (!hit) return;
    if (!wholePart && hit.geometryId) {
      const e = this.index.get(hit.geometryId);
      const slot = this.slot[e];
      if (slot >= 0) {
        const overlay = new THREE.Mesh(this.meshes[this.shape[e]].geometry, this.hoverMaterial);
        overlay.userData.sharedGeometry = true;
        overlay.position.copy(this.at(e));
        overlay.scale.setScalar(1.22);
        overlay.renderOrder = 6;
        this.hover.add(overlay);
      } else {
        const geometry = new THREE.BufferGeometry().setAttribute('position', new THREE.BufferAttribute(this.position.slice(3 * e, 3 * e + 3), 3));
        const overlay = new THREE.Points(geometry, this.hoverPointMaterial);
        overlay.frustumCulled = false;
        overlay.renderOrder = 10;
        this.hover.add(overlay);
      }
      return;
    }
    const body = this.slabs.find((slab) => slab.userData.partId === hit.partId);
    if (!body) return;
    const overlay = new THREE.Mesh(body.geometry, this.slabHoverMaterial);
    overlay.userData.sharedGeometry = true;
    body.updateMatrixWorld();
    overlay.matrixAutoUpdate = false;
    overlay.matrix.copy(body.matrixWorld).multiply(new THREE.Matrix4().makeScale(1.005, 1.6, 1.005));
    overlay.renderOrder = 6;
    this.hover.add(overlay);
  }

  boundsOf(ids) {
    const box = new THREE.Box3();
    for (const id of ids) {
      if (!this.index.has(id)) continue;
      const point = this.at(this.index.get(id));
      box.expandByPoint(point.clone().addScalar(-ELEMENT_SIZE / 2));
      box.expandByPoint(point.clone().addScalar(ELEMENT_SIZE / 2));
    }
    return box;
  }

  // The least extent framing shows: a few placeholders around a single one.
  minimumFrame() {
    return 2 * SPACING;
  }

  candidatePoints(partId, geometryId) {
    if (geometryId) return this.index.has(geometryId) ? [this.at(this.index.get(geometryId))] : [];
    const points = [];
    // The slab's corners first (no placeholder stands there), then its placeholders.
    const body = this.slabs.find((slab) => slab.userData.partId === partId);
    if (body) {
      const box = new THREE.Box3().setFromObject(body);
      const [x0, x1, z0, z1] = [box.min.x + 0.3, box.max.x - 0.3, box.min.z + 0.3, box.max.z - 0.3];
      // The front corners first: nearest the camera as the view starts, where no label stands.
      for (const [x, z] of [[x0, z1], [x1, z1], [x0, z0], [x1, z0]]) points.push(new THREE.Vector3(x, box.max.y, z));
    }
    for (let e = 0; e < this.ids.length && points.length < 64; ++e) if (this.partOf[e] === partId) points.push(this.at(e));
    return points;
  }

  dispose() {
    disposeTree(this.root);
    for (const mesh of this.meshes) if (mesh) mesh.dispose();
    for (const material of [this.bodyMaterial, this.slabEdgeMaterial, this.shapeMaterial, this.hoverMaterial, this.slabHoverMaterial, ...this.materials]) {
      material.dispose();
    }
  }
}
