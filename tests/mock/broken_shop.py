"""A FastAPI server that breaks the shop's contracts in three ways: it leaks a
member on GET /products/{sku}, answers an undeclared 418 on GET
/orders/{order_id}, and places orders without their lines, accepting a body
that leaves them out. Served by uvicorn: `uvicorn broken_shop:app`."""

from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse

TOKEN = "s3cret-t0ken-value"
PRODUCT = {"sku": "TEA-001", "title": "Tea", "price": {"amount": 1999, "currency": "EUR"}}

app = FastAPI()


def authorized(request: Request) -> bool:
    return request.headers.get("authorization") == "Bearer " + TOKEN


@app.get("/{path:path}")
async def read(path: str, request: Request):
    if path.startswith("products/"):
        return JSONResponse(dict(PRODUCT, internal_cost=3))
    if not authorized(request):
        return JSONResponse({"detail": "Not authenticated"}, status_code=401)
    if path.startswith("orders/"):
        return JSONResponse({"detail": "teapot"}, status_code=418)
    return JSONResponse({"detail": "Not Found"}, status_code=404)


@app.post("/{path:path}")
async def place(path: str, request: Request):
    await request.body()
    if not authorized(request):
        return JSONResponse({"detail": "Not authenticated"}, status_code=401)
    return JSONResponse({"id": "o-1", "lines": []}, status_code=201)
