// The 3D view: the model's parts and the faces of the connection's geometry, from the document's mesh
// (glTF binary, nodes named part:<id> and geometry:<id>) or, for a document without one, a labelled
// placeholder per geometry element grouped by part. The geometry whose id the highlight set ends in is lit.

import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

const COLORS = {
  background: 0xe9edf2,
  part: 0xb9c1cc,
  geometry: 0x8fb0d6,
  lit: 0xff7a1a,
  litEmissive: 0x7a2e00,
  placeholderBody: 0xc9d1dc,
};
const LABEL_LIMIT = 300; // geometry elements labelled all at once; above, only the lit ones are
const LIT_LABEL_LIMIT = 50;

// The geometry placeholder's shape, by the first kind it has.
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

// The placeholders' shapes, finer for a few elements and coarser for many (the view of a large connection
// draws tens of thousands, each frame, on whatever the browser renders with).
const LOW_DETAIL_ABOVE = 2000;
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

function labelSprite(text, { size = 0.42, color = '#1f2933', background = 'rgba(255,255,255,0.85)' } = {}) {
  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d');
  const font = '500 40px system-ui, sans-serif';
  context.font = font;
  const width = Math.ceil(context.measureText(text).width) + 28;
  canvas.width = width;
  canvas.height = 60;
  context.font = font;
  context.fillStyle = background;
  context.beginPath();
  context.roundRect(0, 0, width, 60, 12);
  context.fill();
  context.fillStyle = color;
  context.textBaseline = 'middle';
  context.fillText(text, 14, 31);
  const texture = new THREE.CanvasTexture(canvas);
  texture.colorSpace = THREE.SRGBColorSpace;
  const material = new THREE.SpriteMaterial({ map: texture, depthTest: false, transparent: true });
  const sprite = new THREE.Sprite(material);
  sprite.scale.set((size * width) / 60, size, 1);
  sprite.renderOrder = 10;
  sprite.userData.label = text;
  return sprite;
}

function disposeTree(object) {
  object.traverse((child) => {
    if (child.geometry) child.geometry.dispose();
    const materials = Array.isArray(child.material) ? child.material : child.material ? [child.material] : [];
    for (const material of materials) {
      if (material.map) material.map.dispose();
      material.dispose();
    }
  });
}

export class Viewer {
  // handlers: pick(partId), error(error)
  constructor(container, handlers) {
    this.container = container;
    this.handlers = handlers;
    this.content = new THREE.Group();
    this.geometryIds = new Set(); // the ids of the scene's geometry
    this.geometryPart = new Map(); // geometry id -> part id
    this.lit = new Set(); // the geometry ids lit now
    this.targets = [];
    this.frameWaiters = [];
    this.frameRequested = false;
    this.mode = 'none';

    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(COLORS.background);
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x8a8f99, 1.6));
    this.sun = new THREE.DirectionalLight(0xffffff, 1.6);
    this.scene.add(this.sun);
    this.scene.add(this.content);
    this.camera = new THREE.PerspectiveCamera(40, 1, 0.01, 1000);
    this.camera.position.set(8, 6, 10);

    try {
      this.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    } catch (error) {
      this.renderer = null;
      const note = document.createElement('div');
      note.className = 'viewer-note';
      note.textContent = 'The 3D view needs WebGL, which this browser does not offer.';
      container.append(note);
      this.handlers.error(error, { quiet: true });
    }
    if (this.renderer) {
      this.renderer.setPixelRatio(window.devicePixelRatio || 1);
      container.append(this.renderer.domElement);
      this.controls = new OrbitControls(this.camera, this.renderer.domElement);
      this.controls.enableDamping = false;
      this.controls.addEventListener('change', () => this.requestFrame());
      this.listenForPicks(this.renderer.domElement);
    }
    new ResizeObserver(() => this.resize()).observe(container);
    this.resize();
  }

  resize() {
    const width = Math.max(1, this.container.clientWidth);
    const height = Math.max(1, this.container.clientHeight);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    if (this.renderer) this.renderer.setSize(width, height, false);
    this.requestFrame();
  }

  listenForPicks(canvas) {
    let down = null;
    canvas.addEventListener('pointerdown', (event) => {
      down = event.button === 0 ? { x: event.clientX, y: event.clientY } : null;
    });
    canvas.addEventListener('pointerup', (event) => {
      if (!down || event.button !== 0) return;
      const moved = Math.hypot(event.clientX - down.x, event.clientY - down.y);
      down = null;
      if (moved > 4) return; // an orbit, not a click
      const part = this.partAt(event.clientX, event.clientY);
      if (part) this.handlers.pick(part);
    });
  }

  // The part under a point of the window, or null.
  partAt(clientX, clientY) {
    const hit = this.hitAt(clientX, clientY);
    return hit ? hit.part : null;
  }

  hitAt(clientX, clientY) {
    if (!this.renderer) return null;
    const rect = this.renderer.domElement.getBoundingClientRect();
    const pointer = new THREE.Vector2(
      ((clientX - rect.left) / rect.width) * 2 - 1,
      -((clientY - rect.top) / rect.height) * 2 + 1,
    );
    const raycaster = new THREE.Raycaster();
    raycaster.setFromCamera(pointer, this.camera);
    for (const hit of raycaster.intersectObjects(this.pickables || [], false)) {
      const part = this.partOfHit(hit);
      if (part) return { part, point: hit.point };
    }
    return null;
  }

  partOfHit(hit) {
    const object = hit.object;
    if (object.isInstancedMesh && object.userData.geometryIds) {
      return this.geometryPart.get(object.userData.geometryIds[hit.instanceId]) || null;
    }
    for (let node = object; node; node = node.parent) {
      if (node.userData.partId) return node.userData.partId;
      if (node.userData.geometryId) return this.geometryPart.get(node.userData.geometryId) || null;
    }
    return null;
  }

  // Takes the scene the server gives: its parts, its geometry and its mesh (or none).
  async load(scene, fetchMesh) {
    disposeTree(this.content);
    this.content.clear();
    this.geometryIds = new Set(scene.geometry.map((g) => g.id));
    this.geometryPart = new Map(scene.geometry.map((g) => [g.id, g.part]));
    this.partIds = scene.parts.map((p) => p.id);
    this.lit = new Set();
    let loaded = false;
    if (scene.mesh) {
      try {
        await this.loadMesh(await fetchMesh(scene.mesh));
        loaded = true;
      } catch (error) {
        this.handlers.error(new Error(`the model's mesh could not be shown (${error.message}); showing placeholders`));
      }
    }
    if (!loaded) this.buildPlaceholders(scene);
    this.fit();
    this.applyHighlight(this.targets);
  }

  async loadMesh(buffer) {
    const gltf = await new GLTFLoader().parseAsync(buffer, '');
    this.mode = 'mesh';
    this.geometryMeshes = new Map(); // geometry id -> meshes
    this.partMaterial = new THREE.MeshStandardMaterial({ color: COLORS.part, metalness: 0.05, roughness: 0.65 });
    this.geometryMaterial = new THREE.MeshStandardMaterial({
      color: COLORS.geometry,
      metalness: 0.05,
      roughness: 0.6,
      polygonOffset: true,
      polygonOffsetFactor: -1,
      polygonOffsetUnits: -2,
    });
    this.edgeMaterial = new THREE.LineBasicMaterial({ color: 0x4b5563, transparent: true, opacity: 0.6 });
    this.litMaterial = new THREE.MeshStandardMaterial({
      color: COLORS.lit,
      emissive: COLORS.litEmissive,
      metalness: 0,
      roughness: 0.5,
      polygonOffset: true,
      polygonOffsetFactor: -2,
      polygonOffsetUnits: -4,
      // Drawn after the translucent parts (renderOrder below), so a lit face inside a part keeps its colour.
      transparent: true,
      // Both sides: a lit face on the far side of a part turns its back to the camera, and through the
      // translucent part it must show all the same.
      side: THREE.DoubleSide,
    });
    // The loader tidies node names; the names as written are in the file's own node table.
    const names = gltf.parser.json.nodes || [];
    const nameOf = (object) => {
      const association = gltf.parser.associations.get(object);
      return association && association.nodes !== undefined ? names[association.nodes].name || '' : '';
    };
    const pickables = [];
    const edges = [];
    gltf.scene.traverse((object) => {
      const name = nameOf(object);
      if (name.startsWith('part:')) object.userData.partId = name.slice(5);
      else if (name.startsWith('geometry:')) object.userData.geometryId = name.slice(9);
    });
    gltf.scene.traverse((object) => {
      if (!object.isMesh) return;
      let geometryId = null;
      for (let node = object; node; node = node.parent) {
        if (node.userData.geometryId) {
          geometryId = node.userData.geometryId;
          break;
        }
        if (node.userData.partId) break;
      }
      if (geometryId !== null) {
        object.userData.meshOf = geometryId;
        object.material = this.geometryMaterial;
        if (!this.geometryMeshes.has(geometryId)) this.geometryMeshes.set(geometryId, []);
        this.geometryMeshes.get(geometryId).push(object);
        if (!this.geometryPart.has(geometryId)) {
          for (let node = object; node; node = node.parent) {
            if (node.userData.partId) {
              this.geometryPart.set(geometryId, node.userData.partId);
              break;
            }
          }
        }
      } else {
        object.material = this.partMaterial;
        edges.push(object);
      }
      pickables.push(object);
    });
    // The parts' feature edges, as a CAD view draws them.
    for (const mesh of edges) {
      const lines = new THREE.LineSegments(new THREE.EdgesGeometry(mesh.geometry, 30), this.edgeMaterial);
      lines.raycast = () => {};
      mesh.add(lines);
    }
    this.pickables = pickables;
    this.content.add(gltf.scene);
  }

  buildPlaceholders(scene) {
    this.mode = 'placeholders';
    const byPart = new Map(scene.parts.map((part) => [part.id, []]));
    const loose = [];
    for (const geometry of scene.geometry) {
      if (byPart.has(geometry.part)) byPart.get(geometry.part).push(geometry);
      else loose.push(geometry);
    }
    if (loose.length) byPart.set('', loose);
    const labelled = scene.geometry.length <= LABEL_LIMIT;
    const spacing = 2.6;
    const pickables = [];
    const shapes = new Map(); // shape -> [{geometry, position}]
    this.placeholderPosition = new Map();
    let x = 0;
    for (const [partId, elements] of byPart) {
      const columns = Math.max(1, Math.ceil(Math.sqrt(elements.length)));
      const rows = Math.max(1, Math.ceil(elements.length / columns));
      const width = columns * spacing;
      const depth = rows * spacing;
      const group = new THREE.Group();
      group.position.set(x + width / 2, 0, 0);
      if (partId) group.userData.partId = partId;
      elements.forEach((geometry, index) => {
        const position = new THREE.Vector3(
          x + (index % columns) * spacing + spacing / 2,
          0.8,
          Math.floor(index / columns) * spacing + spacing / 2 - depth / 2,
        );
        const shape = shapeOf(geometry.kinds);
        if (!shapes.has(shape)) shapes.set(shape, []);
        shapes.get(shape).push({ geometry, position });
        this.placeholderPosition.set(geometry.id, position);
        if (labelled) {
          const label = labelSprite(geometry.alias || geometry.id, { size: 0.36 });
          label.position.copy(position).add(new THREE.Vector3(0, 1.05, 0));
          this.content.add(label);
        }
      });
      // The part's body: a slab under its elements, picked as the part.
      const body = new THREE.Mesh(
        new THREE.BoxGeometry(width, 0.2, depth),
        new THREE.MeshStandardMaterial({ color: COLORS.placeholderBody, roughness: 0.9, transparent: true, opacity: 0.85 }),
      );
      body.position.set(0, -0.1, 0);
      group.add(body);
      const edges = new THREE.LineSegments(
        new THREE.EdgesGeometry(body.geometry),
        new THREE.LineBasicMaterial({ color: 0x7b8794 }),
      );
      edges.position.copy(body.position);
      group.add(edges);
      if (partId) {
        const label = labelSprite(partId, { size: 0.55, color: '#ffffff', background: 'rgba(52,64,84,0.9)' });
        label.position.set(0, 0.3, depth / 2 + 0.6);
        group.add(label);
      }
      pickables.push(body);
      this.content.add(group);
      x += width + spacing;
    }
    // One instanced mesh per shape, each instance coloured by whether it is lit.
    this.instances = new Map(); // geometry id -> {mesh, index}
    const matrix = new THREE.Matrix4();
    const color = new THREE.Color(COLORS.geometry);
    const fine = scene.geometry.length <= LOW_DETAIL_ABOVE;
    for (const [shape, items] of shapes) {
      const mesh = new THREE.InstancedMesh(
        SHAPES[shape](fine),
        new THREE.MeshStandardMaterial({ color: 0xffffff, metalness: 0.05, roughness: 0.55 }),
        items.length,
      );
      mesh.userData.geometryIds = items.map((item) => item.geometry.id);
      items.forEach((item, index) => {
        matrix.makeTranslation(item.position.x, item.position.y, item.position.z);
        mesh.setMatrixAt(index, matrix);
        mesh.setColorAt(index, color);
        this.instances.set(item.geometry.id, { mesh, index });
      });
      mesh.instanceMatrix.needsUpdate = true;
      mesh.instanceColor.needsUpdate = true;
      mesh.computeBoundingSphere();
      this.content.add(mesh);
      pickables.unshift(mesh);
    }
    this.litLabels = new Map();
    this.labelled = labelled;
    this.pickables = pickables;
  }

  // Looks at the model from above and in front, from just far enough for every corner of its box to be
  // in view whatever the view's shape (a bounding sphere leaves wide models cut or small).
  fit() {
    const box = new THREE.Box3().setFromObject(this.content);
    if (box.isEmpty()) return;
    const center = box.getCenter(new THREE.Vector3());
    const direction = new THREE.Vector3(0.55, 0.65, 1).normalize();
    // The camera's axes for that direction, as lookAt makes them.
    const view = new THREE.Matrix4().lookAt(direction, new THREE.Vector3(), this.camera.up);
    const right = new THREE.Vector3().setFromMatrixColumn(view, 0);
    const up = new THREE.Vector3().setFromMatrixColumn(view, 1);
    const tanVertical = Math.tan(THREE.MathUtils.degToRad(this.camera.fov) / 2);
    const tanHorizontal = tanVertical * this.camera.aspect;
    const margin = 1.08;
    let distance = 1e-3;
    for (let i = 0; i < 8; ++i) {
      const corner = new THREE.Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z).sub(center);
      const toward = corner.dot(direction); // how much nearer the camera than the centre
      distance = Math.max(
        distance,
        toward + (margin * Math.abs(corner.dot(right))) / tanHorizontal,
        toward + (margin * Math.abs(corner.dot(up))) / tanVertical,
      );
    }
    this.camera.position.copy(center).addScaledVector(direction, distance);
    this.camera.near = distance / 100;
    this.camera.far = distance * 10;
    this.camera.updateProjectionMatrix();
    this.sun.position.copy(this.camera.position);
    if (this.controls) {
      this.controls.target.copy(center);
      this.controls.update();
    }
    this.requestFrame();
  }

  // Lights exactly the geometry whose id is among the targets (ids that name no geometry are ignored).
  applyHighlight(targets) {
    this.targets = targets || [];
    const next = new Set(this.targets.filter((id) => this.geometryIds.has(id) || (this.geometryMeshes && this.geometryMeshes.has(id))));
    for (const id of this.lit) if (!next.has(id)) this.setLit(id, false);
    for (const id of next) if (!this.lit.has(id)) this.setLit(id, true);
    this.lit = next;
    // While something is lit, the rest turns translucent so that lit faces inside a part show.
    if (this.mode === 'mesh') {
      const xray = next.size > 0;
      for (const material of [this.partMaterial, this.geometryMaterial]) {
        material.transparent = xray;
        material.opacity = xray ? 0.35 : 1;
        material.depthWrite = !xray;
        material.needsUpdate = true;
      }
    }
    this.requestFrame();
  }

  setLit(id, lit) {
    if (this.mode === 'mesh') {
      for (const mesh of this.geometryMeshes.get(id) || []) {
        mesh.material = lit ? this.litMaterial : this.geometryMaterial;
        mesh.renderOrder = lit ? 2 : 0;
      }
    } else if (this.mode === 'placeholders') {
      const instance = this.instances.get(id);
      if (!instance) return;
      instance.mesh.setColorAt(instance.index, new THREE.Color(lit ? COLORS.lit : COLORS.geometry));
      instance.mesh.instanceColor.needsUpdate = true;
      if (!this.labelled) this.setLitLabel(id, lit);
    }
  }

  setLitLabel(id, lit) {
    const label = this.litLabels.get(id);
    if (!lit) {
      if (label) {
        this.content.remove(label);
        disposeTree(label);
        this.litLabels.delete(id);
      }
      return;
    }
    if (label || this.litLabels.size >= LIT_LABEL_LIMIT) return;
    const sprite = labelSprite(id, { size: 0.36 });
    sprite.position.copy(this.placeholderPosition.get(id)).add(new THREE.Vector3(0, 1.05, 0));
    this.content.add(sprite);
    this.litLabels.set(id, sprite);
  }

  // The geometry drawn lit, read back from the scene (the meshes' material, the instances' colour), not
  // from what the view meant to light.
  litGeometry() {
    const lit = [];
    if (this.mode === 'mesh') {
      for (const [id, meshes] of this.geometryMeshes) {
        if (meshes.some((mesh) => mesh.material === this.litMaterial)) lit.push(id);
      }
    } else if (this.mode === 'placeholders') {
      const color = new THREE.Color();
      for (const [id, { mesh, index }] of this.instances) {
        if (mesh.getColorAt(index, color).getHex() === COLORS.lit) lit.push(id);
      }
    }
    return lit;
  }

  requestFrame() {
    if (this.frameRequested) return;
    this.frameRequested = true;
    requestAnimationFrame(() => {
      this.frameRequested = false;
      if (this.renderer) this.renderer.render(this.scene, this.camera);
      const waiters = this.frameWaiters;
      this.frameWaiters = [];
      for (const resolve of waiters) resolve();
    });
  }

  // Resolves after the next frame is drawn.
  whenDrawn() {
    return new Promise((resolve) => {
      this.frameWaiters.push(resolve);
      this.requestFrame();
    });
  }

  // Waits for the GPU to finish the frame drawn (reading a pixel back does), for the benchmark.
  finishFrame() {
    if (!this.renderer) return;
    const gl = this.renderer.getContext();
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
  }

  // For the benchmark: draws one frame now and waits for the GPU to finish it; its time and drawing calls.
  timeFrame() {
    if (!this.renderer) return null;
    const start = performance.now();
    this.renderer.render(this.scene, this.camera);
    this.finishFrame();
    const ms = performance.now() - start;
    const { calls, triangles, points, lines } = this.renderer.info.render;
    return { ms, calls, triangles, points, lines };
  }

  // For the benchmark: turns the camera about the view's centre by `degrees` around the vertical.
  orbitBy(degrees) {
    const target = this.controls ? this.controls.target : new THREE.Vector3();
    const offset = this.camera.position.clone().sub(target);
    offset.applyAxisAngle(new THREE.Vector3(0, 1, 0), THREE.MathUtils.degToRad(degrees));
    this.camera.position.copy(target).add(offset);
    this.camera.lookAt(target);
  }

  // A point of the window where a click picks the part (for the tests), or null.
  screenPointOf(partId) {
    if (!this.renderer) return null;
    const rect = this.renderer.domElement.getBoundingClientRect();
    const candidates = [];
    this.content.updateMatrixWorld(true);
    for (const object of this.pickables || []) {
      if (object.isInstancedMesh) {
        const matrix = new THREE.Matrix4();
        object.userData.geometryIds.forEach((id, index) => {
          if (this.geometryPart.get(id) !== partId) return;
          object.getMatrixAt(index, matrix);
          candidates.push(new THREE.Vector3().setFromMatrixPosition(matrix).applyMatrix4(object.matrixWorld));
        });
      } else if (this.partOfHit({ object }) === partId) {
        const box = new THREE.Box3().setFromObject(object);
        candidates.push(box.getCenter(new THREE.Vector3()));
        const position = object.geometry.attributes.position;
        const step = Math.max(1, Math.floor(position.count / 64));
        for (let i = 0; i < position.count; i += step) {
          candidates.push(new THREE.Vector3().fromBufferAttribute(position, i).applyMatrix4(object.matrixWorld));
        }
      }
    }
    for (const point of candidates) {
      const projected = point.clone().project(this.camera);
      if (Math.abs(projected.x) > 0.98 || Math.abs(projected.y) > 0.98) continue;
      const x = rect.left + ((projected.x + 1) / 2) * rect.width;
      const y = rect.top + ((1 - projected.y) / 2) * rect.height;
      if (this.partAt(x, y) === partId) return { x, y };
    }
    return null;
  }
}
