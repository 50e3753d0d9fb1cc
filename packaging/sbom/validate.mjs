// Validates CycloneDX JSON documents against the CycloneDX 1.6 JSON schema, in
// strict mode, with the schema and validator that the CycloneDX project publishes.
// Usage: node packaging/sbom/validate.mjs FILE.cdx.json...
// Exits 0 when every file is valid, 1 with the schema's complaints otherwise.
import { readFile } from 'node:fs/promises'

const [major, minor] = process.versions.node.split('.').map(Number)
if (major < 20 || (major === 20 && minor < 18)) {
  console.error(`validate.mjs: the CycloneDX library needs Node.js 20.18 or newer, not ${process.version}`)
  process.exit(2)
}
const { Validation } = await import('@cyclonedx/cyclonedx-library')

const files = process.argv.slice(2)
if (files.length === 0) {
  console.error('usage: node packaging/sbom/validate.mjs FILE.cdx.json...')
  process.exit(2)
}
const validator = new Validation.JsonStrictValidator('1.6')
let failed = false
for (const file of files) {
  const errors = await validator.validate(await readFile(file, 'utf8'))
  if (errors === null) {
    console.log(`${file}: valid CycloneDX 1.6 (strict)`)
  } else {
    console.error(`${file}: not valid CycloneDX 1.6:\n${JSON.stringify(errors, null, 2)}`)
    failed = true
  }
}
process.exit(failed ? 1 : 0)
