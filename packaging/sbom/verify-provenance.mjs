// Checks a release's build provenance offline: the DSSE envelope's signature
// with Sigstore's own verifier (@sigstore/verify), against the public key given
// and nothing else (no transparency log, no time-stamp); that it is an in-toto
// Statement v1 of SLSA v1 provenance; then that each file it names has the
// SHA-256 it gives, as sha256sum -c would. The verifier checks the signature,
// not the subjects: both are needed.
// Usage: node packaging/sbom/verify-provenance.mjs [--ignore-missing] KEY.pem FILE.intoto.jsonl [DIR]
//   DIR  the folder of the files (else FILE's own); --ignore-missing passes
//        over subjects that are not there, as sha256sum's does
// Prints "NAME: OK" for each file it checked, and exits 1, saying why, when
// anything does not verify.
import { createHash } from 'node:crypto'
import { existsSync, readFileSync } from 'node:fs'
import { dirname } from 'node:path'
import { bundleFromJSON, BUNDLE_V03_MEDIA_TYPE } from '@sigstore/bundle'
import { toSignedEntity, toTrustMaterial, Verifier } from '@sigstore/verify'

const fail = (message) => {
  console.error(`verify-provenance: ${message}`)
  process.exit(1)
}
const args = process.argv.slice(2)
const ignoreMissing = args[0] === '--ignore-missing'
if (ignoreMissing) args.shift()
if (args.length < 2 || args.length > 3) fail('usage: verify-provenance.mjs [--ignore-missing] KEY.pem FILE.intoto.jsonl [DIR]')
const [keyFile, envelopeFile, dir = dirname(envelopeFile)] = args

const lines = readFileSync(envelopeFile, 'utf8').split('\n').filter((line) => line !== '')
if (lines.length !== 1) fail(`${envelopeFile} holds ${lines.length} envelopes, not one`)
let envelope
try {
  envelope = JSON.parse(lines[0])
} catch (error) {
  fail(`${envelopeFile} is not JSON: ${error.message}`)
}
const hint = 'release'
let bundle
try {
  // The envelope as the bundle's content; the key is named by a hint alone.
  bundle = bundleFromJSON({
    mediaType: BUNDLE_V03_MEDIA_TYPE,
    verificationMaterial: { publicKey: { hint }, tlogEntries: [], timestampVerificationData: { rfc3161Timestamps: [] } },
    dsseEnvelope: envelope,
  })
} catch (error) {
  fail(`${envelopeFile} is not a DSSE envelope of one signature: ${error.message}`)
}
const trust = toTrustMaterial(
  { certificateAuthorities: [], timestampAuthorities: [], tlogs: [], ctlogs: [] },
  { [hint]: { rawBytes: readFileSync(keyFile, 'utf8'), keyDetails: 'PKIX_ED25519' } },
)
try {
  new Verifier(trust, { tlogThreshold: 0, ctlogThreshold: 0, timestampThreshold: 0 }).verify(toSignedEntity(bundle))
} catch (error) {
  fail(`the signature of ${envelopeFile} does not verify with ${keyFile}: ${error.message}`)
}
if (envelope.payloadType !== 'application/vnd.in-toto+json') fail(`the payload type is ${envelope.payloadType}, not in-toto's`)
const statement = JSON.parse(Buffer.from(envelope.payload, 'base64').toString('utf8'))
if (statement._type !== 'https://in-toto.io/Statement/v1' || statement.predicateType !== 'https://slsa.dev/provenance/v1') {
  fail(`${envelopeFile} is not an in-toto Statement v1 of SLSA v1 provenance`)
}
console.log(`${envelopeFile}: signature verified with ${keyFile}`)

let failed = 0
let checked = 0
for (const { name, digest } of statement.subject ?? []) {
  if (!/^[A-Za-z0-9][A-Za-z0-9._+-]*$/.test(name) || !/^[0-9a-f]{64}$/.test(digest?.sha256 ?? '')) {
    fail(`a subject is not a file name with its SHA-256: ${JSON.stringify({ name, digest })}`)
  }
  const file = `${dir}/${name}`
  if (!existsSync(file)) {
    if (ignoreMissing) continue
    console.log(`${name}: FAILED open or read`)
    failed++
    continue
  }
  const sha256 = createHash('sha256').update(readFileSync(file)).digest('hex')
  console.log(`${name}: ${sha256 === digest.sha256 ? 'OK' : 'FAILED'}`)
  if (sha256 !== digest.sha256) failed++
  checked++
}
if (failed > 0) fail(`${failed} of the statement's files are missing or do not have the SHA-256 it gives`)
if (checked === 0) fail(`none of the statement's files is in ${dir}`)
console.log(`${envelopeFile}: ${checked} files verified`)
