// The 3D view: the model's parts and the connection's geometry, from the document's mesh (glTF binary,
// nodes named part:<id> and geometry:<id>: faces, edges and vertices) or, for a document without one, a
// placeholder per geometry element grouped by part. The geometry whose id the highlight set ends in is
// lit, and the view says so in words. A click selects the annotations whose geometry is under the pointer
// (picks a part while the command waits for one); the view frames the whole model or what is lit. It
// follows the system's light or dark scheme, live, and draws only when something changed.

import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

import { schemePalette, setViewport } from './viewer-draw.js';
import { MeshScene } from './viewer-mesh.js';
import { PlaceholderScene } from './viewer-placeholders.js';
import { drawnKind, hoverText, litSummary } from './viewer-words.js';

const VIEW_DIRECTION = new THREE.Vector3(0.55, 0.65, 1).normalize();
const CLICK_SLOP_PX = 4; // a press that moves more is an orbit, not a click
const MAX_PIXEL_RATIO = 2;

const ICONS = {
  fitAll:
    '<svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><path d="M1.5 5.5v-4h4M10.5 1.5h4v4M14.5 10.5v4h-4M5.5 14.5h-4v-4"/><rect x="4.5" y="4.5" width="7" height="7" rx="1"/></svg>',
  frameSelection:
    '<svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><circle cx="7" cy="7" r="4.5"/><path d="M10.3 10.3L14.5 14.5"/><circle cx="7" cy="7" r="1.6" fill="currentColor" stroke="none"/></svg>',
};

let current = null; // the page's view, for frameSelection() and fitAll()

// Zooms the page's 3D view to what is lit (the whole model when nothing is).
export function frameSelection() {
  if (current) current.frameSelection();
}

// Shows the whole model in the page's 3D view, seen from where it is seen now.
export function fitAll() {
  if (current) current.fitAll();
}

export class Viewer {
  // handlers: pick(partId), and pickNothing() for a click on no part, while the command waits for a pick;
  // clickModel({geometryId, partId, ctrl}) outside it; error(error)
  constructor(container, handlers) {
    current = this;
    this.container = container;
    this.handlers = handlers;
    this.content = null; // MeshScene or PlaceholderScene
    this.mode = 'none';
    this.geometry = new Map(); // id -> {id, kinds, alias, part}, as the document says
    this.targets = [];
    this.context = {};
    this.picking = false;
    this.hoverKey = '';
    this.frameWaiters = [];
    this.frameRequested = false;
    this.frames = 0; // frames drawn

    this.palette = schemePalette();
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(this.palette.background);
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x8a8f99, 1.6));
    this.sun = new THREE.DirectionalLight(0xffffff, 1.6);
    this.scene.add(this.sun);
    this.camera = new THREE.PerspectiveCamera(40, 1, 0.01, 1000);
    this.camera.position.set(8, 6, 10);

    this.buildOverlay();
    try {
      // No multisampling and no kept drawing buffer: a software renderer pays for both on every pixel of
      // every frame. What reads pixels (the tests) draws a frame and reads it at once.
      this.renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: false });
    } catch (error) {
      this.renderer = null;
      const note = document.createElement('div');
      note.className = 'viewer-note';
      note.textContent = 'The 3D view needs WebGL, which this browser does not offer.';
      container.append(note);
      this.handlers.error(error, { quiet: true });
    }
    if (this.renderer) {
      this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO));
      const canvas = this.renderer.domElement;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', 'The model in 3D');
      container.prepend(canvas);
      this.controls = new OrbitControls(this.camera, canvas);
      this.controls.enableDamping = false;
      this.controls.addEventListener('change', () => {
        this.sun.position.copy(this.camera.position);
        this.requestFrame();
      });
      this.listenForPointer(canvas);
    }
    document.addEventListener('keydown', (event) => this.onKey(event));
    if (typeof window.matchMedia === 'function') {
      window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => this.followScheme());
    }
    new ResizeObserver(() => this.resize()).observe(container);
    this.resize();
  }

  buildOverlay() {
    const tools = document.createElement('div');
    tools.className = 'viewer-tools';
    tools.setAttribute('role', 'toolbar');
    tools.setAttribute('aria-label', '3D view');
    const button = (action, label, icon, run) => {
      const element = document.createElement('button');
      element.type = 'button';
      element.className = 'viewer-tool';
      element.dataset.action = action;
      element.title = label;
      element.setAttribute('aria-label', label);
      element.innerHTML = icon;
      element.addEventListener('click', () => run());
      return element;
    };
    tools.append(
      button('fit-all', 'Fit all', ICONS.fitAll, () => this.fitAll()),
      button('frame-selection', 'Zoom to the selection (F)', ICONS.frameSelection, () => this.frameSelection()),
    );
    this.litLine = document.createElement('div');
    this.litLine.className = 'viewer-lit';
    this.litLine.setAttribute('role', 'status');
    this.litLine.hidden = true;
    this.noteLine = document.createElement('div');
    this.noteLine.className = 'viewer-lit viewer-note-line';
    this.noteLine.hidden = true;
    const words = document.createElement('div');
    words.className = 'viewer-words';
    words.append(this.litLine, this.noteLine);
    this.tooltip = document.createElement('div');
    this.tooltip.className = 'viewer-tooltip';
    this.tooltip.hidden = true;
    this.container.append(tools, words, this.tooltip);
  }

  resize() {
    const width = Math.max(1, this.container.clientWidth);
    const height = Math.max(1, this.container.clientHeight);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    if (this.renderer) {
      this.renderer.setSize(width, height, false);
      if (this.content) setViewport(this.content.materials, width, height, this.renderer.getPixelRatio());
    }
    this.requestFrame();
  }

  // The colours of the system's scheme, as it is now.
  followScheme() {
    this.palette = schemePalette();
    this.scene.background.set(this.palette.background);
    if (this.content) this.content.setPalette(this.palette);
    this.requestFrame();
  }

  // ---- The pointer and the keys ----------------------------------------------------------------------

  listenForPointer(canvas) {
    let down = null;
    canvas.addEventListener('pointerdown', (event) => {
      down = event.button === 0 ? { x: event.clientX, y: event.clientY } : null;
    });
    canvas.addEventListener('pointerup', (event) => {
      if (!down || event.button !== 0) return;
      const moved = Math.hypot(event.clientX - down.x, event.clientY - down.y);
      down = null;
      if (moved > CLICK_SLOP_PX) return;
      this.click(event.clientX, event.clientY, { ctrl: event.ctrlKey || event.metaKey });
    });
    canvas.addEventListener('pointermove', (event) => {
      // While a button is held the view turns: what is under the pointer waits.
      if (event.buttons) return;
      this.pointer = { x: event.clientX, y: event.clientY };
      if (this.hoverScheduled) return;
      this.hoverScheduled = true;
      requestAnimationFrame(() => {
        this.hoverScheduled = false;
        if (this.pointer) this.hoverAt(this.pointer.x, this.pointer.y);
      });
    });
    canvas.addEventListener('pointerleave', () => {
      this.pointer = null;
      this.hoverAt(null, null);
    });
  }

  click(clientX, clientY, { ctrl = false } = {}) {
    const hit = this.hitAt(clientX, clientY);
    if (this.picking) {
      if (hit && hit.partId) this.handlers.pick(hit.partId);
      else if (this.handlers.pickNothing) this.handlers.pickNothing();
      return;
    }
    this.handlers.clickModel({ geometryId: hit ? hit.geometryId : null, partId: hit ? hit.partId : null, ctrl });
  }

  hoverAt(clientX, clientY) {
    const hit = clientX === null ? null : this.hitAt(clientX, clientY);
    const shown = hit && this.picking ? { partId: hit.partId } : hit;
    const key = shown ? `${this.picking}:${shown.geometryId || ''}:${shown.partId || ''}` : '';
    if (key !== this.hoverKey) {
      this.hoverKey = key;
      if (this.content) this.content.setHover(shown && (shown.geometryId || shown.partId) ? shown : null, { wholePart: this.picking });
      this.requestFrame();
    }
    const text = shown
      ? hoverText({ geometry: shown.geometryId ? this.describe(shown.geometryId) : null, part: shown.partId, picking: this.picking })
      : '';
    this.tooltip.hidden = !text;
    if (!text) return;
    this.tooltip.textContent = text;
    const box = this.container.getBoundingClientRect();
    const x = Math.min(clientX - box.left + 14, box.width - this.tooltip.offsetWidth - 6);
    const y = clientY - box.top + 18 + this.tooltip.offsetHeight > box.height ? clientY - box.top - this.tooltip.offsetHeight - 10 : clientY - box.top + 18;
    this.tooltip.style.left = `${Math.max(4, x)}px`;
    this.tooltip.style.top = `${Math.max(4, y)}px`;
  }

  describe(id) {
    const known = this.geometry.get(id);
    return known || { id, kinds: [], alias: null, part: null };
  }

  onKey(event) {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key !== 'f' && event.key !== 'F') return;
    const target = event.target;
    if (target instanceof HTMLElement && (target.isContentEditable || target.closest('input, textarea, select, [role="menu"]'))) return;
    event.preventDefault();
    this.frameSelection();
  }

  // What lies under a point of the window: {geometryId, partId, point}, or null.
  hitAt(clientX, clientY) {
    if (!this.renderer || !this.content) return null;
    const rect = this.renderer.domElement.getBoundingClientRect();
    const pointer = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
    const raycaster = new THREE.Raycaster();
    raycaster.setFromCamera(pointer, this.camera);
    const project = (point) => this.toScreen(point, rect);
    return this.content.hitAt(raycaster, { x: clientX, y: clientY }, project);
  }

  // A point of the model on the window, or null when it is behind the camera.
  toScreen(point, rect = this.renderer.domElement.getBoundingClientRect()) {
    const projected = point.clone().project(this.camera);
    if (projected.z > 1 || projected.z < -1) return null;
    return { x: rect.left + ((projected.x + 1) / 2) * rect.width, y: rect.top + ((1 - projected.y) / 2) * rect.height };
  }

  // ---- The model --------------------------------------------------------------------------------------

  // Takes the scene the server gives: its parts, its geometry and its mesh (or none).
  async load(scene, fetchMesh) {
    if (this.content) {
      this.scene.remove(this.content.root);
      this.content.dispose();
      this.content = null;
    }
    this.geometry = new Map(scene.geometry.map((g) => [g.id, g]));
    const geometryPart = new Map(scene.geometry.map((g) => [g.id, g.part]));
    let content = null;
    if (scene.mesh) {
      try {
        content = await MeshScene.load(await fetchMesh(scene.mesh), geometryPart);
      } catch (error) {
        this.handlers.error(new Error(`the model's mesh could not be shown (${error.message}); showing placeholders`));
      }
    }
    this.content = content || new PlaceholderScene(scene);
    this.content.setPalette(this.palette);
    this.mode = this.content.mode;
    this.scene.add(this.content.root);
    this.modelBox = new THREE.Box3().setFromObject(this.content.root);
    this.resize();
    this.fitBox(this.modelBox, VIEW_DIRECTION);
    this.applyHighlight(this.targets, this.context, { force: true });
    // Every program the scene may use made now, not in the frame that first needs it (the placeholders'
    // shapes appear only once the view comes near).
    if (this.renderer) this.renderer.compile(this.scene, this.camera);
  }

  // Lights exactly the geometry whose id is among the targets and says what is lit (or why nothing is).
  // context: {selected: lines selected, outdated: every selected annotation line is outdated}
  applyHighlight(targets, context = {}, { force = false } = {}) {
    const next = targets || [];
    const same = !force && next.length === this.targets.length && next.every((id, i) => id === this.targets[i]);
    this.targets = next;
    this.context = context;
    if (this.content && !same) {
      this.content.setLit(next);
      this.note('');
      this.requestFrame();
    }
    this.showLit();
  }

  showLit() {
    if (!this.content) return;
    const lit = { face: 0, edge: 0, point: 0 };
    const undrawn = [];
    let geometryTargets = false;
    for (const id of new Set(this.targets)) {
      if (!this.geometry.has(id) && !this.content.has(id)) continue; // the annotation's own path
      geometryTargets = true;
      if (!this.content.has(id)) {
        undrawn.push(id);
        continue;
      }
      const kind = this.content.kindOf(id);
      lit[kind === 'placeholder' ? drawnKind(this.describe(id).kinds) : kind] += 1;
    }
    const text = litSummary({ lit, undrawn, geometryTargets, selected: this.context.selected || 0, outdated: Boolean(this.context.outdated) });
    this.litLine.textContent = text;
    this.litLine.hidden = !text;
    this.litLine.classList.toggle('nothing', text.startsWith('nothing'));
  }

  // A passing remark of the view (what a click found, what framing did); '' takes it away.
  note(text) {
    this.noteLine.textContent = text;
    this.noteLine.hidden = !text;
  }

  // While the command waits for a part, a click picks and the pointer shows whole parts.
  setPicking(picking) {
    if (picking === this.picking) return;
    this.picking = picking;
    this.hoverKey = '';
    if (this.pointer) this.hoverAt(this.pointer.x, this.pointer.y);
    else if (this.content) this.content.setHover(null);
    this.requestFrame();
  }

  // ---- Framing ----------------------------------------------------------------------------------------

  fitAll() {
    if (!this.modelBox || this.modelBox.isEmpty()) return;
    this.fitBox(this.modelBox, this.viewDirection());
    this.note('');
  }

  frameSelection() {
    if (!this.content) return;
    const lit = this.content.lit;
    if (!lit.size) {
      this.fitAll();
      this.note('Nothing is lit: the whole model is shown');
      return;
    }
    const box = this.content.boundsOf(lit);
    // A point or a small face is framed with some of the model around it.
    const least = this.content.minimumFrame(this.modelBox.getSize(new THREE.Vector3()).length());
    const size = box.getSize(new THREE.Vector3());
    const centre = box.getCenter(new THREE.Vector3());
    box.expandByVector(new THREE.Vector3(Math.max(0, least - size.x) / 2, Math.max(0, least - size.y) / 2, Math.max(0, least - size.z) / 2));
    box.expandByPoint(centre);
    this.fitBox(box, this.viewDirection());
    this.note(`Zoomed to ${lit.size === 1 ? 'what is lit' : `the ${lit.size} lit`}`);
  }

  viewDirection() {
    const target = this.controls ? this.controls.target : new THREE.Vector3();
    const direction = this.camera.position.clone().sub(target);
    return direction.lengthSq() > 0 ? direction.normalize() : VIEW_DIRECTION.clone();
  }

  // Looks at the box along `direction`, from just far enough for every corner of it to be in view whatever
  // the view's shape (a bounding sphere leaves wide models cut or small).
  fitBox(box, direction) {
    if (box.isEmpty()) return;
    const center = box.getCenter(new THREE.Vector3());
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
      distance = Math.max(distance, toward + (margin * Math.abs(corner.dot(right))) / tanHorizontal, toward + (margin * Math.abs(corner.dot(up))) / tanVertical);
    }
    this.camera.position.copy(center).addScaledVector(direction, distance);
    // The whole model stays between the planes, however near the camera comes.
    const model = this.modelBox && !this.modelBox.isEmpty() ? this.modelBox.getSize(new THREE.Vector3()).length() : distance;
    this.camera.near = Math.max(distance / 100, 1e-4);
    this.camera.far = distance + 2 * model;
    this.camera.updateProjectionMatrix();
    this.sun.position.copy(this.camera.position);
    if (this.controls) {
      this.controls.target.copy(center);
      this.controls.update();
    }
    this.requestFrame();
  }

  // ---- Drawing ----------------------------------------------------------------------------------------

  render() {
    if (!this.renderer) return;
    const start = performance.now();
    if (this.content) this.content.beforeRender(this.camera, Math.max(1, this.container.clientHeight), this.renderer.getPixelRatio());
    this.prepareMs = performance.now() - start;
    this.renderer.render(this.scene, this.camera);
    this.frames += 1;
  }

  requestFrame() {
    if (this.frameRequested) return;
    this.frameRequested = true;
    requestAnimationFrame(() => {
      this.frameRequested = false;
      this.render();
      const waiters = this.frameWaiters;
      this.frameWaiters = [];
      for (const resolve of waiters) resolve();
    });
  }

  // Resolves once what changed is drawn: after the next frame when one is due, at once when none is.
  whenDrawn() {
    if (!this.frameRequested) return Promise.resolve();
    return new Promise((resolve) => this.frameWaiters.push(resolve));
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
    this.render();
    this.finishFrame();
    const ms = performance.now() - start;
    const { calls, triangles, points, lines } = this.renderer.info.render;
    return { ms, prepareMs: this.prepareMs, calls, triangles, points, lines };
  }

  // For the benchmark: turns the camera about the view's centre by `degrees` around the vertical.
  orbitBy(degrees) {
    const target = this.controls ? this.controls.target : new THREE.Vector3();
    const offset = this.camera.position.clone().sub(target);
    offset.applyAxisAngle(new THREE.Vector3(0, 1, 0), THREE.MathUtils.degToRad(degrees));
    this.camera.position.copy(target).add(offset);
    this.camera.lookAt(target);
    this.sun.position.copy(this.camera.position);
  }

  // For the benchmark: brings the camera `factor` times nearer the view's centre.
  zoomBy(factor) {
    const target = this.controls ? this.controls.target : new THREE.Vector3();
    this.camera.position.sub(target).divideScalar(factor).add(target);
    this.sun.position.copy(this.camera.position);
  }

  // ---- What the tests read ----------------------------------------------------------------------------

  // The geometry drawn lit, read back from the scene, not from what the view meant to light.
  litGeometry() {
    return this.content ? this.content.litGeometry() : [];
  }

  // The pixels of a frame drawn now that are of the lit orange (far from the parts' grey and the faces'
  // and lines' blue), counted on the drawing buffer before it is shown.
  litPixels() {
    if (!this.renderer) return 0;
    this.render();
    const gl = this.renderer.getContext();
    const width = gl.drawingBufferWidth;
    const height = gl.drawingBufferHeight;
    const data = new Uint8Array(width * height * 4);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, data);
    let count = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (r > 150 && r - g > 50 && g - b > 20 && b < 120) count += 1;
    }
    return count;
  }

  // The colour [r, g, b] a frame drawn now has at a point of the window.
  pixelAt(clientX, clientY) {
    if (!this.renderer) return null;
    this.render();
    const gl = this.renderer.getContext();
    const rect = this.renderer.domElement.getBoundingClientRect();
    const x = Math.floor(((clientX - rect.left) / rect.width) * gl.drawingBufferWidth);
    const y = Math.floor(((rect.bottom - clientY) / rect.height) * gl.drawingBufferHeight);
    const data = new Uint8Array(4);
    gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, data);
    return [data[0], data[1], data[2]];
  }

  // How the drawing buffer was asked for, and its size.
  contextFacts() {
    if (!this.renderer) return null;
    const gl = this.renderer.getContext();
    const { antialias, preserveDrawingBuffer } = gl.getContextAttributes();
    return { antialias, preserveDrawingBuffer, width: gl.drawingBufferWidth, height: gl.drawingBufferHeight, pixelRatio: this.renderer.getPixelRatio() };
  }

  // Where the lit geometry lies on the window ({left, top, right, bottom} of its box's corners, with the
  // view's rectangle), for the tests of framing.
  litOnScreen() {
    if (!this.content || !this.renderer || !this.content.lit.size) return null;
    const box = this.content.boundsOf(this.content.lit);
    const rect = this.renderer.domElement.getBoundingClientRect();
    const xs = [];
    const ys = [];
    for (let i = 0; i < 8; ++i) {
      const corner = new THREE.Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
      const screen = this.toScreen(corner, rect);
      if (!screen) return { behind: true };
      xs.push(screen.x);
      ys.push(screen.y);
    }
    return {
      left: Math.min(...xs),
      right: Math.max(...xs),
      top: Math.min(...ys),
      bottom: Math.max(...ys),
      view: { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom },
    };
  }

  // A point of the window where a click lands on the part itself, not on geometry of it (or on the geometry
  // of that id), or null.
  screenPointOf(partId, geometryId = null) {
    if (!this.renderer || !this.content) return null;
    this.content.root.updateMatrixWorld(true);
    // What is drawn for this camera (the placeholders' forms) is what a click meets.
    this.content.beforeRender(this.camera, Math.max(1, this.container.clientHeight), this.renderer.getPixelRatio());
    const rect = this.renderer.domElement.getBoundingClientRect();
    for (const point of this.content.candidatePoints(partId, geometryId)) {
      const screen = this.toScreen(point, rect);
      if (!screen) continue;
      if (screen.x < rect.left + 2 || screen.x > rect.right - 2 || screen.y < rect.top + 2 || screen.y > rect.bottom - 2) continue;
      // Not under the view's own tools and words.
      const over = document.elementFromPoint(screen.x, screen.y);
      if (over && over !== this.renderer.domElement) continue;
      const hit = this.hitAt(screen.x, screen.y);
      if (!hit) continue;
      if (geometryId ? hit.geometryId === geometryId : hit.partId === partId && !hit.geometryId) return screen;
    }
    return null;
  }

  get frameCount() {
    return this.frames;
  }
}
