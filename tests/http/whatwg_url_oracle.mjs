// Evaluates every case of url_cases.json with Node's URL (a WHATWG URL
// implementation) and prints the results as one JSON array, in case order:
// null where parsing fails, else the URL's parts as the URL API shows them.
import { readFileSync } from 'node:fs';

const cases = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const results = cases.map(({ input, base }) => {
  try {
    const url = base === undefined ? new URL(input) : new URL(input, base);
    const { href, protocol, username, password, hostname, port, pathname, search, hash, origin } = url;
    return { href, protocol, username, password, hostname, port, pathname, search, hash, origin };
  } catch {
    return null;
  }
});
process.stdout.write(JSON.stringify(results));
