// Checks every licence a CycloneDX document states, of the release and of every
// component, nested ones too: each component states one, and each is a valid SPDX
// expression or identifier, of the SPDX licence list as the pinned
// spdx-license-ids and spdx-exceptions packages have it, and none deprecated; a
// LicenseRef-<name> is allowed only where the document declares it, as a
// licence of that name with its text.
// Usage: node packaging/sbom/licences.mjs FILE.cdx.json
// Exits 0 when all hold, 1 naming every one that does not.
import { readFile } from 'node:fs/promises'
import { createRequire } from 'node:module'

const require = createRequire(import.meta.url)
const parse = require('spdx-expression-parse')
const current = new Set(require('spdx-license-ids'))
const deprecated = new Set(require('spdx-license-ids/deprecated'))
const exceptions = new Set(require('spdx-exceptions'))

const bom = JSON.parse(await readFile(process.argv[2], 'utf8'))
const components = []
const collect = (list) => {
  for (const component of list ?? []) {
    components.push(component)
    collect(component.components)
  }
}
if (bom.metadata?.component) components.push(bom.metadata.component)
collect(bom.components)
const declared = new Set(components.flatMap((component) => component.licenses ?? [])
  .map((entry) => entry.license).filter((licence) => licence?.name?.startsWith('LicenseRef-') && licence.text?.content)
  .map((licence) => licence.name))

const faults = []
const identifier = (where, id) => {
  if (id.startsWith('LicenseRef-')) {
    if (!declared.has(id)) faults.push(`${where}: ${id} is declared nowhere in the document`)
  } else if (deprecated.has(id)) {
    faults.push(`${where}: ${id} is a deprecated SPDX identifier`)
  } else if (!current.has(id)) {
    faults.push(`${where}: ${id} is no SPDX licence identifier`)
  }
}
// The leaves of a parsed expression: { license, plus?, exception? }.
const leaves = (node) => (node.license ? [node] : [...leaves(node.left), ...leaves(node.right)])
for (const component of components) {
  const where = component['bom-ref'] ?? component.name
  const licences = component.licenses ?? []
  if (licences.length === 0) faults.push(`${where}: states no licence`)
  for (const entry of licences) {
    if (entry.expression !== undefined) {
      let tree
      try {
        tree = parse(entry.expression)
      } catch {
        faults.push(`${where}: "${entry.expression}" is no SPDX licence expression`)
        continue
      }
      for (const leaf of leaves(tree)) {
        identifier(where, leaf.license)
        if (leaf.plus) faults.push(`${where}: "${leaf.license}+" uses the deprecated "+" where an -or-later identifier exists`)
        if (leaf.exception && !exceptions.has(leaf.exception)) {
          faults.push(`${where}: ${leaf.exception} is no SPDX licence exception`)
        }
      }
    } else if (entry.license?.id !== undefined) {
      identifier(where, entry.license.id)
    } else if (!declared.has(entry.license?.name)) {
      faults.push(`${where}: "${entry.license?.name}" is neither an SPDX identifier nor a declared LicenseRef`)
    }
  }
}
if (faults.length > 0) {
  console.error(faults.join('\n'))
  process.exit(1)
}
console.log(`${process.argv[2]}: the licences of all ${components.length} components are SPDX, none deprecated`)
