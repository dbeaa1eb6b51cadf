// Registers with ajv the keywords that the schema holds for editors' YAML
// language servers (messages and Markdown texts), as annotations that change
// no verdict; ajv's strict mode then still refuses any other unknown keyword,
// such as a misspelt one.
"use strict";

module.exports = (ajv) => {
  for (const keyword of ["errorMessage", "patternErrorMessage", "markdownDescription"]) {
    ajv.addKeyword({ keyword, schemaType: "string" });
  }
};
