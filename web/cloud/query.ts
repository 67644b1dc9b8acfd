// The one place that builds a backend query string. Every key and value is
// percent-encoded, so a task id holding "&", ",", "(" or "%" or a timestamp
// holding "+" reaches the backend as the value it is, never as a second
// parameter, a list separator or a space.

export type QueryValue = string | number | boolean;

/** A query parameter; an undefined value leaves the parameter out. */
export type QueryParam = readonly [key: string, value: QueryValue | undefined];

/** RFC 3986 percent-encoding: everything but the unreserved characters. */
export function encodeQueryPart(text: string): string {
  return encodeURIComponent(text).replace(
    /[!'()*]/g,
    (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase(),
  );
}

/** "?a=1&b=2" from the parameters in order, or "" when none remain. */
export function queryString(params: readonly QueryParam[]): string {
  const parts: string[] = [];
  for (const [key, value] of params) {
    if (value === undefined) continue;
    parts.push(`${encodeQueryPart(key)}=${encodeQueryPart(String(value))}`);
  }
  return parts.length === 0 ? '' : '?' + parts.join('&');
}

/** `path` followed by the query string of the parameters. */
export function withQuery(path: string, params: readonly QueryParam[]): string {
  return path + queryString(params);
}

/**
 * A parenthesised list for "in." filters: each value in double quotes with
 * backslash and double quote escaped, so commas and parentheses inside a
 * value stay inside it.
 */
export function quotedList(values: readonly string[]): string {
  return '(' + values.map((value) => '"' + value.replace(/[\\"]/g, (c) => '\\' + c) + '"').join(',') + ')';
}
