// The nearest passages to a question by cosine similarity. Vectors are scaled to length 1 when
// stored, so the cosine is their dot product; a book's vectors lie one after another in one
// Float32Array. Free of the page: the search worker runs it, and the kernel's unit tests in Node.

// A copy of vector scaled to length 1 (all zeros stay zeros).
export function unit(vector) {
  const out = Float32Array.from(vector);
  let sum = 0;
  for (let i = 0; i < out.length; i += 1) sum += out[i] * out[i];
  const norm = Math.sqrt(sum);
  if (norm > 0) for (let i = 0; i < out.length; i += 1) out[i] /= norm;
  return out;
}

// The k rows of matrix (count rows of dim numbers) nearest to query, as [{ n, score }] from the
// nearest; rows with the same score keep their order. query must be of length dim and unit.
export function nearest(matrix, dim, count, query, k) {
  const best = [];
  if (k <= 0 || query.length !== dim) return best;
  for (let n = 0; n < count; n += 1) {
    const base = n * dim;
    let score = 0;
    for (let i = 0; i < dim; i += 1) score += matrix[base + i] * query[i];
    if (best.length === k && score <= best[k - 1].score) continue;
    let at = best.length < k ? best.length : k - 1;
    while (at > 0 && best[at - 1].score < score) {
      if (at < k) best[at] = best[at - 1];
      at -= 1;
    }
    best[at] = { n, score };
    if (best.length > k) best.length = k;
  }
  return best;
}

// Rows of a growing matrix: vectors appended one by one, stored in one buffer that doubles.
export class VectorTable {
  dim = 0;
  count = 0;
  #data = new Float32Array(0);

  append(vector) {
    if (!this.dim) this.dim = vector.length;
    if (vector.length !== this.dim) throw new Error(`vector of ${vector.length} numbers in a table of ${this.dim}`);
    if ((this.count + 1) * this.dim > this.#data.length) {
      const grown = new Float32Array(Math.max(this.dim * 64, this.#data.length * 2));
      grown.set(this.#data);
      this.#data = grown;
    }
    this.#data.set(vector, this.count * this.dim);
    this.count += 1;
  }

  nearest(query, k) {
    return nearest(this.#data, this.dim, this.count, query, k);
  }

  get bytes() {
    return this.#data.byteLength;
  }
}
