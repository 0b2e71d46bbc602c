// The model as its mesh shows it (glTF binary, nodes "part:<id>" and "geometry:<id>"): the parts with
// their feature edges, the connection's geometry as faces, edges (wide lines) and vertices (round points),
// each lit, hovered and found under the pointer by its id.

import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

import { COLORS, disposeTree, lineMaterial, pointMaterial, stripSegments, wideLine } from './viewer-draw.js';

const EDGE_WIDTH = 2.5; // CSS pixels
const LIT_EDGE_WIDTH = 4.5;
const POINT_SIZE = 9;
const LIT_POINT_SIZE = 12;
const NEAR_EDGE_PX = 6; // a pointer this near an edge or point is on it
const NEAR_POINT_PX = 8;

export class MeshScene {
  // `geometryPart`: geometry id -> part id, as the document says.
  static async load(buffer, geometryPart) {
    const gltf = await new GLTFLoader().parseAsync(buffer, '');
    return new MeshScene(gltf, geometryPart);
  }

  constructor(gltf, geometryPart) {
    this.mode = 'mesh';
    this.root = gltf.scene;
    this.geometryPart = geometryPart;
    this.faces = new Map(); // geometry id -> meshes
    this.edges = new Map(); // geometry id -> {line, segments (pairs of points, flat, world)}
    this.vertices = new Map(); // geometry id -> {object, point (world)}
    this.partMeshes = new Map(); // part id -> meshes
    this.pickables = []; // meshes a ray may hit: faces and parts
    this.lit = new Set();
    this.palette = COLORS;

    // The feature edges lie at the facets' own depth: the part is pushed back a little, and the geometry
    // faces, which lie on the part's own triangles, less, so that faces win over the part and edges over
    // both.
    this.partMaterial = new THREE.MeshStandardMaterial({
      color: COLORS.part,
      metalness: 0.05,
      roughness: 0.65,
      polygonOffset: true,
      polygonOffsetFactor: 2,
      polygonOffsetUnits: 4,
    });
    this.faceMaterial = new THREE.MeshStandardMaterial({
      color: COLORS.geometry,
      metalness: 0.05,
      roughness: 0.6,
      polygonOffset: true,
      polygonOffsetFactor: 1,
      polygonOffsetUnits: 2,
    });
    this.litFaceMaterial = new THREE.MeshStandardMaterial({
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
    this.featureMaterial = new THREE.LineBasicMaterial({ color: COLORS.feature });
    this.edgeMaterial = lineMaterial({ color: COLORS.geometryLine, width: EDGE_WIDTH });
    // Lit lines and points show through whatever is in front, as lit faces show through the parts.
    this.litEdgeMaterial = lineMaterial({ color: COLORS.lit, width: LIT_EDGE_WIDTH, over: true });
    this.pointMaterial = pointMaterial({ color: COLORS.geometryLine, rim: COLORS.pointRim, size: POINT_SIZE });
    this.litPointMaterial = pointMaterial({ color: COLORS.lit, rim: COLORS.litRim, size: LIT_POINT_SIZE, depthTest: false });
    this.hoverMaterial = new THREE.MeshBasicMaterial({
      color: COLORS.hover,
      transparent: true,
      opacity: 0.4,
      depthWrite: false,
      polygonOffset: true,
      polygonOffsetFactor: -3,
      polygonOffsetUnits: -6,
      side: THREE.DoubleSide,
    });
    this.hoverLineMaterial = lineMaterial({ color: COLORS.hover, width: LIT_EDGE_WIDTH + 1.5, over: true });
    this.hoverPointMaterial = pointMaterial({ color: COLORS.hover, rim: 0xffffff, size: LIT_POINT_SIZE + 3, depthTest: false });
    this.materials = [
      this.partMaterial,
      this.faceMaterial,
      this.litFaceMaterial,
      this.featureMaterial,
      this.edgeMaterial,
      this.litEdgeMaterial,
      this.pointMaterial,
      this.litPointMaterial,
      this.hoverMaterial,
      this.hoverLineMaterial,
      this.hoverPointMaterial,
    ];
    this.hover = new THREE.Group();
    this.hover.renderOrder = 5;

    // The loader tidies node names; the names as written are in the file's own node table.
    const names = gltf.parser.json.nodes || [];
    const nameOf = (object) => {
      const association = gltf.parser.associations.get(object);
      return association && association.nodes !== undefined ? names[association.nodes].name || '' : '';
    };
    this.root.traverse((object) => {
      const name = nameOf(object);
      if (name.startsWith('part:')) object.userData.partId = name.slice(5);
      else if (name.startsWith('geometry:')) object.userData.geometryId = name.slice(9);
    });
    this.root.updateMatrixWorld(true);
    const drawn = [];
    this.root.traverse((object) => {
      if (object.isMesh || object.isLine || object.isPoints) drawn.push(object);
    });
    const features = [];
    for (const object of drawn) {
      const { geometryId, partId } = this.owners(object);
      if (object.isPoints && geometryId) {
        this.addVertex(geometryId, object);
      } else if (object.isLine && geometryId) {
        this.addEdge(geometryId, object);
      } else if (object.isMesh && geometryId) {
        object.material = this.faceMaterial;
        object.userData.meshOf = geometryId;
        if (!this.faces.has(geometryId)) this.faces.set(geometryId, []);
        this.faces.get(geometryId).push(object);
        if (!this.geometryPart.has(geometryId) && partId) this.geometryPart.set(geometryId, partId);
        this.pickables.push(object);
      } else if (object.isMesh) {
        object.material = this.partMaterial;
        if (partId) {
          if (!this.partMeshes.has(partId)) this.partMeshes.set(partId, []);
          this.partMeshes.get(partId).push(object);
        }
        features.push(object);
        this.pickables.push(object);
      }
    }
    // The parts' feature edges, as a CAD view draws them.
    for (const mesh of features) {
      const lines = new THREE.LineSegments(new THREE.EdgesGeometry(mesh.geometry, 30), this.featureMaterial);
      lines.raycast = () => {};
      lines.userData.sharedMaterial = true;
      mesh.add(lines);
    }
    this.root.add(this.hover);
    this.root.updateMatrixWorld(true);
  }

  // The geometry and the part an object of the file stands for, from its node and those above it.
  owners(object) {
    let geometryId = null;
    let partId = null;
    for (let node = object; node; node = node.parent) {
      if (!geometryId && node.userData.geometryId) geometryId = node.userData.geometryId;
      if (!partId && node.userData.partId) partId = node.userData.partId;
    }
    return { geometryId, partId };
  }

  // An edge is a line strip; a curve that breaks off comes as line segments (pairs of points).
  addEdge(id, object) {
    const position = object.geometry.attributes.position;
    const points = [];
    const point = new THREE.Vector3();
    for (let i = 0; i < position.count; ++i) {
      point.fromBufferAttribute(position, i).applyMatrix4(object.matrixWorld);
      points.push(point.x, point.y, point.z);
    }
    const segments = object.isLineSegments ? points.slice(0, points.length - (points.length % 6)) : stripSegments(points);
    const line = wideLine(segments, this.edgeMaterial);
    line.userData.geometryId = id;
    line.userData.sharedMaterial = true;
    line.raycast = () => {};
    object.visible = false;
    this.root.add(line);
    this.edges.set(id, { line, segments });
  }

  addVertex(id, object) {
    const point = new THREE.Vector3().fromBufferAttribute(object.geometry.attributes.position, 0).applyMatrix4(object.matrixWorld);
    const geometry = new THREE.BufferGeometry().setAttribute('position', new THREE.Float32BufferAttribute(point.toArray(), 3));
    const points = new THREE.Points(geometry, this.pointMaterial);
    points.userData.geometryId = id;
    points.userData.sharedMaterial = true;
    points.raycast = () => {};
    points.frustumCulled = false;
    object.visible = false;
    this.root.add(points);
    this.vertices.set(id, { object: points, point });
  }

  has(id) {
    return this.faces.has(id) || this.edges.has(id) || this.vertices.has(id);
  }

  // Draws the neutrals and the geometry's blue in the colours of a scheme (viewer-draw.js's PALETTES).
  setPalette(palette) {
    this.palette = palette;
    this.partMaterial.color.set(palette.part);
    this.faceMaterial.color.set(palette.geometry);
    this.featureMaterial.color.set(this.lit.size ? palette.featureThrough : palette.feature);
    this.edgeMaterial.color.set(palette.geometryLine);
    this.pointMaterial.uniforms.color.value.set(palette.geometryLine);
    this.pointMaterial.uniforms.rim.value.set(palette.pointRim);
  }

  kindOf(id) {
    if (this.faces.has(id)) return 'face';
    if (this.edges.has(id)) return 'edge';
    if (this.vertices.has(id)) return 'point';
    return null;
  }

  // Lights exactly the ids of `ids` the mesh has; while anything is lit the rest turns translucent so
  // that lit geometry inside a part shows.
  setLit(ids) {
    const next = new Set([...ids].filter((id) => this.has(id)));
    for (const id of new Set([...this.lit, ...next])) {
      const lit = next.has(id);
      if (lit === this.lit.has(id)) continue;
      for (const mesh of this.faces.get(id) || []) {
        mesh.material = lit ? this.litFaceMaterial : this.faceMaterial;
        mesh.renderOrder = lit ? 2 : 0;
      }
      const edge = this.edges.get(id);
      if (edge) {
        edge.line.material = lit ? this.litEdgeMaterial : this.edgeMaterial;
        edge.line.renderOrder = lit ? 3 : 1;
      }
      const vertex = this.vertices.get(id);
      if (vertex) {
        vertex.object.material = lit ? this.litPointMaterial : this.pointMaterial;
        vertex.object.renderOrder = lit ? 4 : 1;
      }
    }
    this.lit = next;
    const xray = next.size > 0;
    for (const material of [this.partMaterial, this.faceMaterial]) {
      material.transparent = xray;
      material.opacity = xray ? 0.35 : 1;
      material.depthWrite = !xray;
      material.needsUpdate = true;
    }
    this.featureMaterial.color.set(xray ? this.palette.featureThrough : this.palette.feature);
    this.edgeMaterial.opacity = xray ? 0.45 : 1;
    this.edgeMaterial.transparent = xray;
    this.pointMaterial.uniforms.opacity.value = xray ? 0.5 : 1;
    this.pointMaterial.transparent = xray;
  }

  // The geometry drawn lit, read back from the scene's materials, not from what was meant to be lit.
  litGeometry() {
    const lit = [];
    for (const [id, meshes] of this.faces) if (meshes.some((mesh) => mesh.material === this.litFaceMaterial)) lit.push(id);
    for (const [id, { line }] of this.edges) if (line.material === this.litEdgeMaterial) lit.push(id);
    for (const [id, { object }] of this.vertices) if (object.material === this.litPointMaterial) lit.push(id);
    return lit;
  }

  // What lies under a point of the view: {geometryId, partId, point}. Vertices and edges win within a
  // few pixels of the pointer where they are seen: in front of the face hit, or drawn through it (lit, or
  // while the parts are translucent).
  hitAt(raycaster, pointer, project) {
    // A geometry face lies on its part's own triangles: at the same depth, the face is what is hit.
    const hits = raycaster.intersectObjects(this.pickables, false);
    const nearest = hits.length ? hits[0].distance : Infinity;
    const faceHit = hits.find((h) => h.distance <= nearest * (1 + 1e-4) + 1e-9 && h.object.userData.meshOf) || hits[0] || null;
    const faceDistance = faceHit ? faceHit.distance : Infinity;
    const camera = raycaster.camera;
    const xray = this.lit.size > 0;
    const seen = (id, point) => xray || point.distanceTo(camera.position) <= faceDistance * 1.02 + 1e-6;
    let best = null;
    for (const [id, { point }] of this.vertices) {
      const screen = project(point);
      if (!screen) continue;
      const d = Math.hypot(screen.x - pointer.x, screen.y - pointer.y);
      if (d <= NEAR_POINT_PX && (!best || d < best.d) && seen(id, point)) best = { d, id, point };
    }
    if (best) return { geometryId: best.id, partId: this.geometryPart.get(best.id) || null, point: best.point };
    const a = new THREE.Vector3();
    const b = new THREE.Vector3();
    for (const [id, { segments }] of this.edges) {
      for (let i = 0; i + 5 < segments.length; i += 6) {
        a.fromArray(segments, i);
        b.fromArray(segments, i + 3);
        const sa = project(a);
        const sb = project(b);
        if (!sa || !sb) continue;
        const { d, t } = segmentDistance(pointer, sa, sb);
        if (d > NEAR_EDGE_PX || (best && d >= best.d)) continue;
        const point = a.clone().lerp(b, t);
        if (seen(id, point)) best = { d, id, point };
      }
    }
    if (best) return { geometryId: best.id, partId: this.geometryPart.get(best.id) || null, point: best.point };
    if (!faceHit) return null;
    const { geometryId, partId } = this.owners(faceHit.object);
    return { geometryId, partId: partId || (geometryId ? this.geometryPart.get(geometryId) || null : null), point: faceHit.point };
  }

  // Shows what the pointer is on: a face or edge or point of the geometry, or a whole part.
  setHover(hit, { wholePart = false } = {}) {
    disposeOverlay(this.hover);
    if (!hit) return;
    const id = wholePart ? null : hit.geometryId;
    if (id && this.edges.has(id)) {
      const overlay = wideLine(this.edges.get(id).segments, this.hoverLineMaterial);
      overlay.userData.sharedMaterial = true;
      overlay.renderOrder = 6;
      this.hover.add(overlay);
      return;
    }
    if (id && this.vertices.has(id)) {
      const overlay = new THREE.Points(this.vertices.get(id).object.geometry, this.hoverPointMaterial);
      overlay.userData.sharedGeometry = true;
      overlay.userData.sharedMaterial = true;
      overlay.renderOrder = 6;
      overlay.frustumCulled = false;
      this.hover.add(overlay);
      return;
    }
    const meshes = id && this.faces.has(id) ? this.faces.get(id) : this.partMeshesOf(hit.partId);
    for (const mesh of meshes) {
      const overlay = new THREE.Mesh(mesh.geometry, this.hoverMaterial);
      overlay.matrixAutoUpdate = false;
      overlay.matrix.copy(mesh.matrixWorld);
      overlay.userData.sharedGeometry = true;
      overlay.userData.sharedMaterial = true;
      overlay.raycast = () => {};
      overlay.renderOrder = 6;
      this.hover.add(overlay);
    }
    this.hover.updateMatrixWorld(true);
  }

  // The meshes of a part: its own and those of the faces in it.
  partMeshesOf(partId) {
    if (!partId) return [];
    const meshes = [...(this.partMeshes.get(partId) || [])];
    for (const [id, faces] of this.faces) if (this.geometryPart.get(id) === partId) meshes.push(...faces);
    return meshes;
  }

  // The box of the geometry of `ids` (empty when none is drawn).
  boundsOf(ids) {
    const box = new THREE.Box3();
    for (const id of ids) {
      for (const mesh of this.faces.get(id) || []) box.expandByObject(mesh);
      const edge = this.edges.get(id);
      if (edge) for (let i = 0; i < edge.segments.length; i += 3) box.expandByPoint(new THREE.Vector3().fromArray(edge.segments, i));
      const vertex = this.vertices.get(id);
      if (vertex) box.expandByPoint(vertex.point);
    }
    return box;
  }

  // The least extent framing shows: a point or a small face with some of the part around it.
  minimumFrame(modelSize) {
    return 0.15 * modelSize;
  }

  // Points on the screen where a click lands on the part, or on the geometry of that id.
  candidatePoints(partId, geometryId) {
    const points = [];
    if (geometryId) {
      const edge = this.edges.get(geometryId);
      if (edge) for (let i = 0; i < edge.segments.length; i += 3) points.push(new THREE.Vector3().fromArray(edge.segments, i));
      const vertex = this.vertices.get(geometryId);
      if (vertex) points.push(vertex.point.clone());
      for (const mesh of this.faces.get(geometryId) || []) points.push(...meshPoints(mesh));
      return points;
    }
    for (const mesh of this.partMeshesOf(partId)) points.push(...meshPoints(mesh));
    return points;
  }

  beforeRender() {}

  dispose() {
    disposeOverlay(this.hover);
    disposeTree(this.root);
    for (const material of this.materials) material.dispose();
  }
}

// A mesh's centre and some of its vertices, where it lies.
function meshPoints(mesh) {
  const points = [new THREE.Box3().setFromObject(mesh).getCenter(new THREE.Vector3())];
  const position = mesh.geometry.attributes.position;
  // Each triangle's centre lies on the face, where a vertex lies on its border.
  const index = mesh.geometry.index;
  const triangles = index ? index.count / 3 : position.count / 3;
  const step = Math.max(1, Math.floor(triangles / 48));
  const corner = (i) => new THREE.Vector3().fromBufferAttribute(position, index ? index.getX(i) : i);
  for (let t = 0; t < triangles; t += step) {
    const centre = corner(3 * t).add(corner(3 * t + 1)).add(corner(3 * t + 2)).divideScalar(3);
    points.push(centre.applyMatrix4(mesh.matrixWorld));
  }
  return points;
}

function disposeOverlay(group) {
  for (const child of [...group.children]) {
    if (child.geometry && !child.userData.sharedGeometry) child.geometry.dispose();
    group.remove(child);
  }
}

// The distance from point p to segment ab on the screen, and where along it the nearest point lies.
export function segmentDistance(p, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length = dx * dx + dy * dy;
  const t = length > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length)) : 0;
  return { d: Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)), t };
}
