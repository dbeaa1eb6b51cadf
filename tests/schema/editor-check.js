// Validates the configurations that run-tables.sh wrote as editors do, with
// yaml-language-server (the YAML support of VS Code and other editors), and
// checks that it shows no problem in a valid one and, in each mistake, the
// schema's message for it. Editors read a schema in their own way (of the
// patternProperties that match a key, for one, they apply the first only),
// so a mistake that ajv flags can still pass unseen in an editor.
//
// Usage: node editor-check.js WORK SCHEMA TOOLS, where WORK holds the
// folders valid/ and mistakes/ of run-tables.sh and TOOLS the node_modules
// folder that `make schema-tools` installs.
"use strict";

const fs = require("fs");
const path = require("path");
const { createRequire } = require("module");

const [work, schemaFile, tools] = process.argv.slice(2);
const load = createRequire(path.join(tools, "loader.js"));
const { getLanguageService } = load("yaml-language-server");
const { TextDocument } = load("vscode-languageserver-textdocument");

const schemaUri = "file:///quorvel.schema.json";
const schemaText = fs.readFileSync(schemaFile, "utf8");
const service = getLanguageService({
  schemaRequestService: async () => schemaText,
  workspaceContext: { resolveRelativePath: (relative, resource) => new URL(relative, resource).toString() },
});
service.configure({ validate: true, schemas: [{ uri: schemaUri, fileMatch: ["**/.quorvel.yml"] }] });

// The cases of one folder: each configuration, where it comes from and, for
// a mistake, the beginning of the message that must be shown.
function cases(folder) {
  const dir = path.join(work, folder);
  return fs
    .readdirSync(dir)
    .filter((name) => name.endsWith(".yml"))
    .sort()
    .map((name) => {
      const origin = fs.readFileSync(path.join(dir, name.replace(/\.yml$/, ".origin")), "utf8").trim();
      return { name, origin, text: fs.readFileSync(path.join(dir, name), "utf8") };
    });
}

async function diagnostics(folder, c) {
  // Each document gets a URI of its own: the service keeps parsed documents
  // by URI and version.
  const uri = `file:///${folder}/${c.name}/.quorvel.yml`;
  return service.doValidation(TextDocument.create(uri, "yaml", 1, c.text), false);
}

async function main() {
  let failed = 0;
  const valid = cases("valid");
  for (const c of valid) {
    const found = await diagnostics("valid", c);
    if (found.length > 0) {
      console.error(`the editor flags a valid configuration: ${c.origin}\n${c.text}got:`);
      for (const d of found) console.error(`  line ${d.range.start.line + 1}: ${d.message}`);
      failed++;
    }
  }
  const mistakes = cases("mistakes");
  for (const c of mistakes) {
    const message = c.origin.split(" | ")[1];
    const found = await diagnostics("mistakes", c);
    if (!found.some((d) => d.message.startsWith(message))) {
      console.error(`the editor does not show "${message}...": ${c.origin}\n${c.text}got:`);
      for (const d of found) console.error(`  line ${d.range.start.line + 1}: ${d.message}`);
      failed++;
    }
  }
  console.log(`in the editor: ${valid.length} valid configurations without a problem, ` +
              `${mistakes.length - failed} of ${mistakes.length} mistakes shown`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
